#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <glibmm/main.h>

#include "KavennaApp/MainWindow/CardImageSource.hpp"

// Card pictures for tests and the screenshot tour, in place of the application's thumbnail
// service: each request is decoded with GdkPixbuf on the main loop's next idle turn (the files
// are small test pictures), cut as a card picture is (the top of the page at most 640 pixels
// wide and 360 high) or scaled as a favicon, and handed to the card. A request whose card lost
// interest before its turn is dropped undecoded, as the service may drop it.
namespace kvn::test::IdleCardImageSource {

// What the source was asked for and did, shared with the test that made it.
struct Counts {
  int requested = 0;
  int delivered = 0;
  int dropped = 0;
};

// The top of the image, at most `maximumWidth` wide (never enlarged) and `maximumHeight` high;
// null for a file GdkPixbuf cannot read.
inline GdkTexture* decodeCardPicture(const std::filesystem::path& file, int maximumWidth,
                                     int maximumHeight) {
  int width = 0;
  int height = 0;
  if (!gdk_pixbuf_get_file_info(file.c_str(), &width, &height) || width <= 0 || height <= 0) {
    return nullptr;
  }
  const int scaledWidth = std::min(width, maximumWidth);
  GdkPixbuf* scaled =
      gdk_pixbuf_new_from_file_at_scale(file.c_str(), scaledWidth, -1, TRUE, nullptr);
  if (!scaled) return nullptr;
  const int cutHeight = std::min(gdk_pixbuf_get_height(scaled), maximumHeight);
  GdkPixbuf* top = gdk_pixbuf_new_subpixbuf(scaled, 0, 0, gdk_pixbuf_get_width(scaled), cutHeight);
  GdkTexture* texture = gdk_texture_new_for_pixbuf(top);
  g_object_unref(top);
  g_object_unref(scaled);
  return texture;
}

inline GdkTexture* decodeFavicon(const std::filesystem::path& file, int size) {
  GdkPixbuf* scaled = gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, nullptr);
  if (!scaled) return nullptr;
  GdkTexture* texture = gdk_texture_new_for_pixbuf(scaled);
  g_object_unref(scaled);
  return texture;
}

// The source; `counts`, when given, is kept up to date.
inline CardImageSource make(std::shared_ptr<Counts> counts = std::make_shared<Counts>()) {
  const auto request = [counts](bool favicon) {
    return [counts, favicon](const CardImageSource::Request& request,
                             CardImageSource::Done done) -> CardImageSource::Interest {
      ++counts->requested;
      auto interest = std::make_shared<bool>(true);
      Glib::signal_idle().connect_once(
          [counts, favicon, url = request.url, done = std::move(done),
           weak = std::weak_ptr<bool>(interest)] {
            if (weak.expired()) {
              ++counts->dropped;
              return;
            }
            GdkTexture* texture =
                favicon ? decodeFavicon(url, CardImageSource::faviconMaxPixelSize)
                        : decodeCardPicture(url, CardImageSource::cardPictureMaxPixelWidth,
                                            CardImageSource::cardPictureMaxPixelHeight);
            ++counts->delivered;
            done(texture ? Glib::wrap(texture) : Glib::RefPtr<Gdk::Texture>());
          });
      return interest;
    };
  };
  return CardImageSource{.cardPicture = request(false), .favicon = request(true)};
}

}  // namespace kvn::test::IdleCardImageSource
