#include <gtest/gtest.h>
#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>
#include <gsk/gsk.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <cstdint>
#include <vector>

#include "KavennaApp/Thumbnails/ToolkitTexture.hpp"
#include "KavennaApp/Widgets/CoverPicture.hpp"
#include "KavennaApp/Widgets/TextureSurface.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/RenderNodes.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn {
namespace {

using CoverPixel = std::array<std::uint8_t, 4>;  // blue, green, red, alpha
constexpr CoverPixel topRed{0, 0, 255, 255};
constexpr CoverPixel lowerBlue{255, 0, 0, 255};

// A 20 × 40 picture, red in its top five rows and blue below.
Glib::RefPtr<Gdk::Texture> redTopTexture() {
  constexpr int width = 20;
  constexpr int height = 40;
  std::vector<std::uint8_t> pixels;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const CoverPixel& pixel = row < 5 ? topRed : lowerBlue;
      pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    }
  }
  return Gdk::MemoryTexture::create(width, height,
                                    Gdk::MemoryTexture::Format::B8G8R8A8_PREMULTIPLIED,
                                    Glib::Bytes::create(pixels.data(), pixels.size()), width * 4);
}

// The same picture as a decoded thumbnail: straight RGBA rewritten into the toolkit's format,
// a texture that carries its pixels for cairo.
Glib::RefPtr<Gdk::Texture> decodedRedTopTexture() {
  std::optional<Bitmap> bitmap = Bitmap::make(20, 40, 1 << 20);
  for (std::int64_t row = 0; row < bitmap->height(); ++row) {
    std::uint8_t* pixel = bitmap->row(row);
    for (std::int64_t column = 0; column < bitmap->width(); ++column, pixel += 4) {
      const std::array<std::uint8_t, 4> rgba =
          row < 5 ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                  : std::array<std::uint8_t, 4>{0, 0, 255, 255};
      std::copy(rgba.begin(), rgba.end(), pixel);
    }
  }
  ToolkitTexture::convertToToolkitFormat(*bitmap);
  return ToolkitTexture::make(std::move(*bitmap));
}

// Shows the texture in a 40 × 20 picture of a window of its own and checks what it draws.
void showsTheTopOf(const Glib::RefPtr<Gdk::Texture>& texture) {
  Gtk::Window window;
  CoverPicture picture;
  picture.set_size_request(40, 20);
  picture.set_halign(Gtk::Align::START);
  picture.set_valign(Gtk::Align::START);
  picture.setTexture(texture);
  window.set_child(picture);
  window.set_default_size(60, 40);
  window.present();
  ASSERT_TRUE(test::waitUntil([&] { return picture.get_mapped() && picture.get_width() == 40; }));

  // Scaled twice over to cover the width, the picture's five red rows fill the area's top ten
  // and the blue the rest; nothing is drawn outside the area.
  const GObjectPtr<GdkTexture> drawn = test::widgetTexture(GTK_WIDGET(picture.gobj()));
  ASSERT_TRUE(drawn);
  ASSERT_EQ(gdk_texture_get_width(drawn.get()), 40);
  ASSERT_EQ(gdk_texture_get_height(drawn.get()), 20);
  const std::vector<std::uint8_t> pixels = test::texturePixels(drawn.get());
  const auto at = [&](int x, int y) {
    const std::size_t offset = (static_cast<std::size_t>(y) * 40 + static_cast<std::size_t>(x)) * 4;
    return CoverPixel{pixels[offset], pixels[offset + 1], pixels[offset + 2], pixels[offset + 3]};
  };
  for (const int x : {0, 20, 39}) {
    EXPECT_EQ(at(x, 3), topRed) << "x=" << x;
    EXPECT_EQ(at(x, 16), lowerBlue) << "x=" << x;
  }

  // With the software renderer the picture is a cairo surface, drawn from the texture once;
  // with any other it stays the texture.
  const bool software = GSK_IS_CAIRO_RENDERER(gtk_native_get_renderer(window.get_native()->gobj()));
  EXPECT_EQ(test::drawsNodeOfType(GTK_WIDGET(picture.gobj()), 40, 20, GSK_CAIRO_NODE), software);
  EXPECT_EQ(test::drawsNodeOfType(GTK_WIDGET(picture.gobj()), 40, 20, GSK_TEXTURE_NODE), !software);
}

class CoverPictureTest : public ::testing::Test {
 protected:
  // Each suite runs in a process of its own: its windows draw with the software renderer, the
  // one that draws the picture as a cairo surface.
  static void SetUpTestSuite() { g_setenv("GSK_RENDERER", "cairo", TRUE); }
};

TEST_F(CoverPictureTest, AWideAreaShowsTheTopOfATallPictureWithEitherRenderer) {
  test::initGtk();
  for (const auto& [name, texture] : {std::pair{"a texture of its own", redTopTexture()},
                                      std::pair{"a decoded thumbnail", decodedRedTopTexture()}}) {
    SCOPED_TRACE(name);
    showsTheTopOf(texture);
  }
}

TEST(TextureSurface, ATextureCarriesItsPixelsForCairoOnlyInCairosShape) {
  test::initGtk();
  // A decoded thumbnail hands cairo its own bytes, with no copy.
  const Glib::RefPtr<Gdk::Texture> decoded = decodedRedTopTexture();
  const CairoSurfacePtr first = cairoSurfaceOf(decoded->gobj());
  const CairoSurfacePtr second = cairoSurfaceOf(decoded->gobj());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(cairo_image_surface_get_data(first.get()), cairo_image_surface_get_data(second.get()));

  // Bytes too short for the rows they claim attach nothing: the surface is a converted copy
  // with the same pixels.
  const Glib::RefPtr<Gdk::Texture> own = redTopTexture();
  std::vector<std::uint8_t> few(16, 0);
  GBytes* bytes = g_bytes_new(few.data(), few.size());
  attachCairoPixels(own->gobj(), bytes, 20, 40, 80);
  g_bytes_unref(bytes);
  const CairoSurfacePtr copied = cairoSurfaceOf(own->gobj());
  ASSERT_TRUE(copied);
  EXPECT_EQ(cairo_image_surface_get_width(copied.get()), 20);
  EXPECT_EQ(cairo_image_surface_get_height(copied.get()), 40);
  for (const auto& [surface, texture] : {std::pair{copied.get(), own}, std::pair{first.get(), decoded}}) {
    const std::vector<std::uint8_t> expected = test::texturePixels(texture->gobj());
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (const int row : {0, 4, 5, 39}) {
      EXPECT_TRUE(std::equal(data + row * stride, data + row * stride + 80,
                             expected.begin() + row * 80))
          << "row " << row;
    }
  }
}

}  // namespace
}  // namespace kvn
