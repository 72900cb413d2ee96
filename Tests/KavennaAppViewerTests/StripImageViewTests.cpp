#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>
// The GL renderer is not part of the toolkit's umbrella header.
#include <gsk/gl/gskglrenderer.h>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KavennaApp/Widgets/StripImage.hpp"
#include "KavennaApp/Widgets/StripImageView.hpp"
#include "Support/BandedPNG.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/RenderNodes.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn {
namespace {

using Colour = test::BandColour;
using namespace test::bandColours;

// A tall capture: red on top, blue at the bottom, grey between; every tile edge lies in the
// grey, so a seam between tiles shows as a row of another colour.
constexpr std::int64_t imageWidth = 1280;
constexpr std::int64_t imageHeight = 50'000;
constexpr std::int64_t bandRows = 600;

Bitmap tallCapture() {
  return test::bandedBitmap(imageWidth, imageHeight,
                            {{bandRows, red}, {imageHeight - 2 * bandRows, grey}, {bandRows, blue}});
}

// The release queue of the images here, as the application's.
const std::shared_ptr<ReleaseQueue>& releases() {
  static const std::shared_ptr<ReleaseQueue> queue = std::make_shared<ReleaseQueue>();
  return queue;
}

const std::shared_ptr<StripImage>& sharedTallCapture() {
  static const std::shared_ptr<StripImage> image = StripImage::make(tallCapture(), releases());
  return image;
}

struct Texture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  Colour at(int x, int y) const {
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    // gdk_texture_download gives Cairo's native-endian premultiplied ARGB (BGRA in memory).
    return Colour{p[2], p[1], p[0]};
  }
};

Texture downloaded(GdkTexture* texture) {
  return Texture{gdk_texture_get_width(texture), gdk_texture_get_height(texture),
                 test::texturePixels(texture)};
}

// The renderers the toolkit chooses between (GSK_RENDERER): each draws the window's content
// from the same widgets here, realized for the window's surface.
struct NamedRenderer {
  const char* name;
  GskRenderer* (*make)();
};
constexpr std::array<NamedRenderer, 2> renderers = {
    NamedRenderer{"cairo", gsk_cairo_renderer_new},
    NamedRenderer{"gl", gsk_gl_renderer_new},
};

class StripImageViewTest : public ::testing::Test, public test::GtkInitialised {
 protected:
  StripImageViewTest() {
    window.set_default_size(700, 500);
    // At its natural width, not stretched to the viewport's.
    view.set_halign(Gtk::Align::START);
    scroller.set_child(view);
    window.set_child(scroller);
  }

  ~StripImageViewTest() override { window.destroy(); }

  void showScrolledTo(double fraction) {
    window.present();
    ASSERT_TRUE(test::waitUntil([&] { return view.get_mapped() && view.get_height() > 0; }));
    const auto adjustment = scroller.get_vadjustment();
    adjustment->set_value(adjustment->get_lower() +
                          fraction * (adjustment->get_upper() - adjustment->get_page_size()));
    ASSERT_TRUE(test::waitUntilSettled(window));
  }

  // The window's content drawn by the named renderer.
  std::optional<Texture> drawnBy(const NamedRenderer& named) {
    GskRenderer* renderer = named.make();
    GError* error = nullptr;
    if (!gsk_renderer_realize(renderer, gtk_native_get_surface(GTK_NATIVE(window.gobj())),
                              &error)) {
      ADD_FAILURE() << named.name << " renderer: " << (error ? error->message : "no reason");
      if (error) g_error_free(error);
      g_object_unref(renderer);
      return std::nullopt;
    }
    const GObjectPtr<GdkTexture> texture = test::widgetTexture(GTK_WIDGET(window.gobj()), renderer);
    gsk_renderer_unrealize(renderer);
    g_object_unref(renderer);
    if (!texture) return std::nullopt;
    return downloaded(texture.get());
  }

  // Where a point of the view lies in the window's content.
  graphene_point_t inWindow(double x, double y) {
    const graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t mapped;
    EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(view.gobj()), GTK_WIDGET(window.gobj()),
                                         &point, &mapped));
    return mapped;
  }

  Gtk::Window window;
  Gtk::ScrolledWindow scroller;
  StripImageView view;
};

TEST_F(StripImageViewTest, TheBottomOfAFiftyThousandRowCaptureShowsUnderEveryRendererWithoutSeams) {
  // 1, 2 and 3 image pixels to a unit: at 3 every tile edge falls between two device pixels
  // and is moved onto one.
  for (const double pixelsPerUnit : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(pixelsPerUnit);
    view.setImage(sharedTallCapture(), pixelsPerUnit);
    showScrolledTo(1.0);
    ASSERT_NEAR(view.get_height(), imageHeight / pixelsPerUnit, 1.0);
    // Only the tiles at the bottom are drawn, and only those near it hold a texture.
    EXPECT_GE(view.lastAppendedTileCount(), 1);
    EXPECT_LE(view.lastAppendedTileCount(), 2);
    EXPECT_LE(sharedTallCapture()->textureCount(), 4);

    const graphene_rect_t visible = StripImageView::visibleArea(view);
    ASSERT_GT(visible.size.height, 100);
    const double bottom = view.get_height() - 1;
    ASSERT_NEAR(visible.origin.y + visible.size.height, view.get_height(), 1.0);
    const double blueTop = (imageHeight - bandRows) / pixelsPerUnit;
    for (const NamedRenderer& named : renderers) {
      SCOPED_TRACE(named.name);
      const std::optional<Texture> drawn = drawnBy(named);
      ASSERT_TRUE(drawn);
      const graphene_point_t last = inWindow(10, bottom);
      EXPECT_EQ(drawn->at(static_cast<int>(last.x), static_cast<int>(last.y)), blue);
      // Down one column of the visible part every pixel is grey or blue, with grey above the
      // blue band: no seam, no gap, no tile out of place.
      for (double y = visible.origin.y + 1; y < visible.origin.y + visible.size.height - 1; ++y) {
        const graphene_point_t at = inWindow(visible.size.width / 2, y);
        const Colour colour = drawn->at(static_cast<int>(at.x), static_cast<int>(at.y));
        if (y < blueTop - 1) {
          ASSERT_EQ(colour, grey) << "at row " << y;
        } else if (y > blueTop + 1) {
          ASSERT_EQ(colour, blue) << "at row " << y;
        }
      }
    }
  }
}

TEST_F(StripImageViewTest, ScrollingDrawsTheNewlyVisibleTilesAndGivesUpTheFarOnes) {
  view.setImage(sharedTallCapture(), 1.0);
  showScrolledTo(0.0);
  {
    const std::optional<Texture> drawn = drawnBy(renderers[0]);
    ASSERT_TRUE(drawn);
    const graphene_point_t top = inWindow(10, 5);
    EXPECT_EQ(drawn->at(static_cast<int>(top.x), static_cast<int>(top.y)), red);
  }
  for (const double fraction : {0.25, 0.5, 0.75, 1.0}) {
    showScrolledTo(fraction);
    EXPECT_LE(sharedTallCapture()->textureCount(), 4) << "at " << fraction;
  }
  const std::optional<Texture> drawn = drawnBy(renderers[1]);
  ASSERT_TRUE(drawn);
  const graphene_point_t last = inWindow(10, view.get_height() - 1);
  EXPECT_EQ(drawn->at(static_cast<int>(last.x), static_cast<int>(last.y)), blue);
}

TEST_F(StripImageViewTest, AHorizontalClipAndAnOpacityLimitWhatIsDrawn) {
  view.setImage(sharedTallCapture(), 2.0);
  view.setHorizontalClip(StripImageView::HorizontalClip{.left = 0.5, .right = 1.0});
  showScrolledTo(0.0);
  for (const NamedRenderer& named : renderers) {
    SCOPED_TRACE(named.name);
    const std::optional<Texture> drawn = drawnBy(named);
    ASSERT_TRUE(drawn);
    const graphene_point_t left = inWindow(view.get_width() * 0.25, 5);
    const graphene_point_t right = inWindow(view.get_width() * 0.75, 5);
    EXPECT_NE(drawn->at(static_cast<int>(left.x), static_cast<int>(left.y)), red);
    EXPECT_EQ(drawn->at(static_cast<int>(right.x), static_cast<int>(right.y)), red);
  }

  // Half opacity mixes the image with what lies below: neither the image's colour nor none of it.
  view.setHorizontalClip(std::nullopt);
  view.setImageOpacity(0.5);
  ASSERT_TRUE(test::waitUntilSettled(window));
  const std::optional<Texture> drawn = drawnBy(renderers[0]);
  ASSERT_TRUE(drawn);
  const graphene_point_t point = inWindow(view.get_width() * 0.25, 5);
  const Colour mixed = drawn->at(static_cast<int>(point.x), static_cast<int>(point.y));
  EXPECT_NE(mixed, red);
  EXPECT_GT(mixed.r, mixed.b);
}

TEST_F(StripImageViewTest, FittingTheWidthScalesTheWholeImageDown) {
  view.setImage(sharedTallCapture(), 1.0);
  view.setFitsWidth(true);
  view.set_halign(Gtk::Align::FILL);
  scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  showScrolledTo(0.0);
  EXPECT_LE(view.get_width(), 700);
  EXPECT_GT(view.get_width(), 600);
  EXPECT_NEAR(view.get_height(), view.get_width() * static_cast<double>(imageHeight) / imageWidth,
              1.0);
}

// The same widgets in windows that draw with the toolkit's software renderer, which would
// convert every texture it draws in every frame: there the tiles are cairo surfaces over the
// image's own pixels.
class StripImageCairoTest : public StripImageViewTest {
 protected:
  // Each suite runs in a process of its own.
  static void SetUpTestSuite() { g_setenv("GSK_RENDERER", "cairo", TRUE); }

  // The view scrolled so that its row `y` lies in the viewport, drawn by the window's renderer.
  std::optional<Texture> drawnAround(double y) {
    window.present();
    EXPECT_TRUE(test::waitUntil([&] { return view.get_mapped() && view.get_height() > 0; }));
    const auto adjustment = scroller.get_vadjustment();
    adjustment->set_value(std::clamp(y - adjustment->get_page_size() / 2, adjustment->get_lower(),
                                     adjustment->get_upper() - adjustment->get_page_size()));
    EXPECT_TRUE(test::waitUntilSettled(window));
    const GObjectPtr<GdkTexture> texture = test::windowTexture(window);
    if (!texture) return std::nullopt;
    return downloaded(texture.get());
  }

  // Every row within 20 points of the tile edge at `edge`, down the view's middle, is `colour`:
  // no seam where two tiles meet. Then the view's last row is `last`.
  void expectNoSeamAroundAndLastRow(double edge, const Colour& colour, const Colour& last) {
    {
      const std::optional<Texture> drawn = drawnAround(edge);
      ASSERT_TRUE(drawn);
      for (double y = edge - 20; y <= edge + 20; ++y) {
        const graphene_point_t at = inWindow(view.get_width() / 2.0, y);
        ASSERT_EQ(drawn->at(static_cast<int>(at.x), static_cast<int>(at.y)), colour)
            << "at row " << y;
      }
    }
    const std::optional<Texture> drawn = drawnAround(view.get_height());
    ASSERT_TRUE(drawn);
    const graphene_point_t at = inWindow(10, view.get_height() - 1);
    EXPECT_EQ(drawn->at(static_cast<int>(at.x), static_cast<int>(at.y)), last);
  }
};

TEST_F(StripImageCairoTest, TilesDrawAsCairoSurfacesWithTheImagesPixelsAndNoSeams) {
  window.present();
  ASSERT_TRUE(test::waitUntil([&] { return window.get_mapped(); }));
  ASSERT_TRUE(GSK_IS_CAIRO_RENDERER(gtk_native_get_renderer(window.get_native()->gobj())));
  for (const double pixelsPerUnit : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(pixelsPerUnit);
    view.setImage(sharedTallCapture(), pixelsPerUnit);
    // The top and the bottom of the page, and every row around the first tile edge, which falls
    // between two device pixels at 3.
    const double edge = StripImage::tileEdge / pixelsPerUnit;
    {
      const std::optional<Texture> drawn = drawnAround(0);
      ASSERT_TRUE(drawn);
      const graphene_point_t top = inWindow(10, 5);
      EXPECT_EQ(drawn->at(static_cast<int>(top.x), static_cast<int>(top.y)), red);
    }
    expectNoSeamAroundAndLastRow(edge, grey, blue);
    EXPECT_LE(sharedTallCapture()->textureCount(), 4);
    // Drawn as cairo surfaces, not as textures the renderer converts.
    EXPECT_TRUE(test::drawsNodeOfType(GTK_WIDGET(view.gobj()), view.get_width(),
                                      view.get_height(), GSK_CAIRO_NODE));
    EXPECT_FALSE(test::drawsNodeOfType(GTK_WIDGET(view.gobj()), view.get_width(),
                                       view.get_height(), GSK_TEXTURE_NODE));
  }
}

// Shown at less than three quarters of its size through cairo, an image with a half-size copy
// is drawn from the copy: the same colours, its fine lines blended rather than dropped, no seam
// at the copy's tile edges, its last row and column kept where its size is odd.
TEST_F(StripImageCairoTest, AReducedImageDrawsFromItsHalfSizeCopyWithTheSameColours) {
  constexpr std::int64_t width = 1281;
  constexpr std::int64_t height = 20'001;
  constexpr std::int64_t stripesFrom = 2000;
  constexpr std::int64_t stripeRows = 400;
  constexpr Colour black{0, 0, 0};
  std::vector<test::Band> bands{{bandRows, red}, {stripesFrom - bandRows, grey}};
  for (std::int64_t row = 0; row < stripeRows; row += 2) {
    bands.push_back({1, white});
    bands.push_back({1, black});
  }
  bands.push_back({height - stripesFrom - stripeRows - bandRows, grey});
  bands.push_back({bandRows, blue});
  const std::shared_ptr<StripImage> image =
      StripImage::make(test::bandedBitmap(width, height, bands), releases(), /*withHalfSize=*/true);
  ASSERT_TRUE(image && image->halfSize());
  EXPECT_EQ(image->halfSize()->pixelWidth(), (width + 1) / 2);
  EXPECT_EQ(image->halfSize()->pixelHeight(), (height + 1) / 2);
  window.present();
  ASSERT_TRUE(test::waitUntil([&] { return window.get_mapped(); }));

  // At its size the image draws from its own pixels.
  view.setImage(image, 1.0);
  ASSERT_TRUE(drawnAround(0));
  EXPECT_EQ(image->halfSize()->textureCount(), 0);

  const auto near = [](Colour drawn, Colour expected) {
    constexpr int tolerance = 12;
    return std::abs(drawn.r - expected.r) <= tolerance &&
           std::abs(drawn.g - expected.g) <= tolerance &&
           std::abs(drawn.b - expected.b) <= tolerance;
  };
  for (const double pixelsPerUnit : {1.8, 3.0}) {
    SCOPED_TRACE(pixelsPerUnit);
    view.setImage(image, pixelsPerUnit);
    {
      const std::optional<Texture> drawn = drawnAround(0);
      ASSERT_TRUE(drawn);
      const graphene_point_t top = inWindow(10, 5);
      EXPECT_EQ(drawn->at(static_cast<int>(top.x), static_cast<int>(top.y)), red);
    }
    {
      const double middle = (stripesFrom + stripeRows / 2.0) / pixelsPerUnit;
      const std::optional<Texture> drawn = drawnAround(middle);
      ASSERT_TRUE(drawn);
      const graphene_point_t at = inWindow(view.get_width() / 2.0, middle);
      const Colour blended = drawn->at(static_cast<int>(at.x), static_cast<int>(at.y));
      EXPECT_TRUE(near(blended, Colour{128, 128, 128}))
          << int(blended.r) << "," << int(blended.g) << "," << int(blended.b);
    }
    // The copy's first tile edge.
    expectNoSeamAroundAndLastRow(2.0 * StripImage::tileEdge / pixelsPerUnit, grey, blue);
    EXPECT_GT(image->halfSize()->textureCount(), 0);
    EXPECT_LE(image->halfSize()->textureCount(), 3);
  }
}

// The textures of the texture nodes in `node`.
void collectTextures(GskRenderNode* node, std::vector<GdkTexture*>& textures) {
  if (!node) return;
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_TEXTURE_NODE: textures.push_back(gsk_texture_node_get_texture(node)); return;
    case GSK_CONTAINER_NODE:
      for (guint index = 0; index < gsk_container_node_get_n_children(node); ++index) {
        collectTextures(gsk_container_node_get_child(node, index), textures);
      }
      return;
    default: return;
  }
}

class StripImageReleaseTest : public ::testing::Test, public test::GtkInitialised {};

// The compare window's decode worker may hold the last reference to a page it decoded, once the
// window moved on to another pair: the image's textures still go on the main thread.
TEST_F(StripImageReleaseTest, TexturesOfAnImageWhoseLastReferenceGoesOnAWorkerGoOnTheMainThread) {
  constexpr std::int64_t width = 300;
  constexpr std::int64_t height = 2 * StripImage::tileEdge + 10;
  std::shared_ptr<StripImage> image = StripImage::make(
      test::bandedBitmap(width, height, {{height, grey}}), releases(), /*withHalfSize=*/true);
  ASSERT_TRUE(image);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  const graphene_rect_t whole = GRAPHENE_RECT_INIT(0, 0, width, height);
  EXPECT_EQ(image->appendVisibleTiles(snapshot, whole, whole), 3);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  std::vector<GdkTexture*> textures;
  collectTextures(node, textures);
  ASSERT_EQ(textures.size(), 3u);

  // Outlives the test, as a texture that is never released would.
  static struct Releases {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
  } releasedOn;
  for (GdkTexture* texture : textures) {
    g_object_weak_ref(
        G_OBJECT(texture),
        [](gpointer data, GObject*) {
          auto* releases = static_cast<Releases*>(data);
          std::lock_guard lock(releases->mutex);
          releases->threads.push_back(std::this_thread::get_id());
        },
        &releasedOn);
  }
  // Now only the image holds the textures.
  gsk_render_node_unref(node);

  std::thread([image = std::move(image)]() mutable { image.reset(); }).join();
  ASSERT_TRUE(test::waitUntil([&] {
    std::lock_guard lock(releasedOn.mutex);
    return releasedOn.threads.size() == textures.size();
  }));
  std::lock_guard lock(releasedOn.mutex);
  for (const std::thread::id thread : releasedOn.threads) {
    EXPECT_EQ(thread, std::this_thread::get_id()) << "a texture went off the main thread";
  }
}

TEST(StripImage, AnEmptyBitmapGivesNoImageAndTilesCoverEveryPixel) {
  EXPECT_EQ(StripImage::make(Bitmap(), releases()), nullptr);
  // A pixel column of 400,000 rows and an image wider than one tile.
  for (const auto& [width, height] : {std::pair<std::int64_t, std::int64_t>{1, 400'000},
                                      {StripImage::tileEdge + 1, 3}}) {
    const std::shared_ptr<StripImage> image = StripImage::make(*Bitmap::make(width, height, INT64_MAX), releases());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), width);
    EXPECT_EQ(image->pixelHeight(), height);
    EXPECT_EQ(image->textureCount(), 0);
  }
}

}  // namespace
}  // namespace kvn
