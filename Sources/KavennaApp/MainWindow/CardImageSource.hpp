#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gdkmm/texture.h>
#include <glibmm/refptr.h>

namespace kvn {

// Where item cards get their two pictures. The application backs it with its thumbnail service;
// without it (empty functions) every card shows its placeholders.
//
// A card asks when it comes on screen and whenever the image to show changes. `done` runs
// later on the main thread with the texture, or with null when there is no usable image (the
// card then keeps its placeholder). The returned object holds the card's interest: the card
// drops it when it leaves the screen or asks for another image, and the source may then drop a
// load still waiting for its turn. The card also checks that an arriving image is still the one
// it waits for, so a late answer never shows on a card that was reused for another item.
struct CardImageSource {
  struct Request {
    std::string itemID;
    std::filesystem::path url;
    // Changes when the item has a newer successful capture, so a cached picture of the
    // previous one is not reused.
    std::string cacheVersion;
  };
  using Done = std::function<void(Glib::RefPtr<Gdk::Texture>)>;
  using Interest = std::shared_ptr<void>;

  // The card picture: the top of the page, scaled to at most this width, cut to at most this
  // height, from an image whose decoded long edge stays within the cap.
  static constexpr int cardPictureMaxPixelWidth = 640;
  static constexpr int cardPictureMaxPixelHeight = 360;
  static constexpr int cardPictureAbsoluteMaxLongEdge = 3000;
  // The favicon: at most this many pixels on its long edge, from a file of at most this size.
  static constexpr int faviconMaxPixelSize = 64;
  static constexpr std::int64_t faviconMaximumSourceBytes = 10'485'760;

  std::function<Interest(const Request&, Done)> cardPicture;
  std::function<Interest(const Request&, Done)> favicon;
};

}  // namespace kvn
