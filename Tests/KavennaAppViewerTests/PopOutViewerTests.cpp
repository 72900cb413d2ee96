/*
 * Tests the pop-out image viewer from PNG files on disk to the pixels of its window. The
 * PopOutViewerTest cases write images to a temporary folder, open them through a
 * PopOutWindowController and read the result from its entries, its widgets or a screenshot.
 * Loading is asynchronous, so a test waits for isLoading() to fall before it looks at entries or
 * the window. One test replaces the loader to hold a load open, and the last ones check the
 * overlay, window size, percent text, clipping and label without a controller instance.
 */
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stylecontext.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Viewer/PopOutAdjustmentGeometry.hpp"
#include "KavennaApp/Viewer/PopOutAdjustmentOverlay.hpp"
#include "KavennaApp/Viewer/PopOutImageWindow.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"
#include "Support/BandedPNG.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/PeakMemory.hpp"
#include "Support/RealPointer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn {
namespace {

using test::Band;
using test::BandColour;

using namespace test::bandColours;

// A source for a PNG file written into `folder`, with the stored sizes of a 1× capture.
PreviewSource sourceFor(const std::filesystem::path& file, const std::string& label,
                        std::int64_t width, std::int64_t height,
                        std::vector<CaptureAdjustmentRegion> regions = {}) {
  // The initialisers run in the order written, so the region count is read before the vector is
  // moved from. At 1× the same width and height serve for points and pixels.
  return PreviewSource{
      .width = ResponsiveWidth::pc,
      .label = label,
      .imageURL = file,
      .adjustmentCount = static_cast<std::int64_t>(regions.size()),
      .adjustmentRegions = std::move(regions),
      .pointSize = CaptureDimensions::Size{static_cast<double>(width), static_cast<double>(height)},
      .maxPixelWidth = width,
      .maxPixelLongEdge = height,
  };
}

// GtkInitialised is a base class so that it is constructed before the controller member below.
class PopOutViewerTest : public ::testing::Test, public test::GtkInitialised {
 protected:
  // The body runs while the members still exist, so work that closing leaves on the main context
  // can still reach the controller and the beep counter.
  ~PopOutViewerTest() override {
    controller.close();
    test::drainMainContext();
  }

  // sp, tablet and pc images of three sizes.
  std::vector<PreviewSource> threeWidths() {
    std::vector<PreviewSource> sources;
    // The widths ascend, so positions 0, 1 and 2 are sp, tablet and pc, and position 3 is the
    // side-by-side view. The tests rely on this order.
    const std::array<std::pair<const char*, std::int64_t>, 3> widths = {
        {{"スマホ（390px）", 390}, {"タブレット（768px）", 768}, {"PC（1280px）", 1280}}};
    for (const auto& [label, width] : widths) {
      const auto file = folder.path() / (std::to_string(width) + ".png");
      test::writeBytes(file, test::bandedPNG(width, 900, {{40, red}}));
      sources.push_back(sourceFor(file, label, width, 900));
    }
    return sources;
  }

  // Opens the viewer and waits for its images; false when no window came.
  bool openAndWait(std::vector<PreviewSource> sources, std::optional<std::int64_t> index) {
    controller.open("Article", std::move(sources), index);
    // The steps must stay in this order: the window is looked up once loading is over, and the
    // null check guards the last wait, which dereferences it.
    return test::waitUntil([&] { return !controller.isLoading(); }) &&
           controller.imageWindow() != nullptr &&
           test::waitUntil([&] { return controller.imageWindow()->get_mapped(); });
  }

  // Says nothing about a window, so it also serves loads that are meant to fail.
  bool waitForLoad() { return test::waitUntil([&] { return !controller.isLoading(); }); }

  std::vector<std::string> shownLabels() const {
    std::vector<std::string> labels;
    for (const PopOutEntry& entry : controller.entries()) labels.push_back(entry.label);
    return labels;
  }

  test::TemporaryDirectory folder;
  int beeps = 0;
  std::shared_ptr<ReleaseQueue> releases = std::make_shared<ReleaseQueue>();
  // Declared last because its initialiser uses releases and its callback writes to beeps: it is
  // built after both and destroyed before them. The folder with the image files outlives it too.
  PopOutWindowController controller{releases, [this] { ++beeps; }};
};

TEST_F(PopOutViewerTest, TheFirstPositionIsTheAskedOneWhenValidElseTheLargestWidth) {
  struct Case {
    std::size_t sources;
    std::optional<std::int64_t> initialIndex;
    std::int64_t shown;
    std::vector<std::string> labels;
  };
  // With three sources the valid positions run from 0 to 3. No index, -1 and 5 all fall back to 2,
  // the 1280px source. With one source position 1 is already out of range, so 0 is shown.
  const std::vector<Case> cases = {
      {3, std::nullopt, 2, {"PC（1280px）"}},
      {3, 3, 3, {"スマホ（390px）", "タブレット（768px）", "PC（1280px）"}},
      {3, 0, 0, {"スマホ（390px）"}},
      {3, -1, 2, {"PC（1280px）"}},
      {3, 5, 2, {"PC（1280px）"}},
      // With one source there is no side-by-side position.
      {1, 1, 0, {"スマホ（390px）"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sources << " sources, index "
                                    << (c.initialIndex ? std::to_string(*c.initialIndex) : "none"));
    std::vector<PreviewSource> sources = threeWidths();
    // Cuts the list from the end, so the single source left is the 390px one.
    sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(c.sources), sources.end());
    ASSERT_TRUE(openAndWait(sources, c.initialIndex));
    EXPECT_EQ(controller.selectedIndex(), c.shown);
    EXPECT_EQ(shownLabels(), c.labels);
    EXPECT_EQ(controller.imageWindow()->get_title(), "Article");
  }
  EXPECT_EQ(beeps, 0);
}

TEST_F(PopOutViewerTest, ArrowKeysMoveBetweenWidthsWithoutWrappingAndEscapeCloses) {
  ASSERT_TRUE(openAndWait(threeWidths(), std::nullopt));
  // Kept to show that moving between positions reuses this window. After Escape the pointer must
  // not be used, which is why the last wait asks the controller again.
  PopOutImageWindow* window = controller.imageWindow();
  EXPECT_EQ(controller.pickerLabels(),
            (std::vector<std::string>{"スマホ（390px）", "タブレット（768px）", "PC（1280px）",
                                      KVNLocalization::text("すべて並べる")}));
  GtkWidget* widget = GTK_WIDGET(window->gobj());
  // An ASSERT in here leaves only the lambda: the failure is recorded, but the test goes on with
  // the next key.
  const auto press = [&](const char* key, std::int64_t expected) {
    ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(widget, key));
    ASSERT_TRUE(test::waitUntil([&] { return controller.selectedIndex() == expected; })) << key;
    ASSERT_TRUE(waitForLoad());
  };
  int widthBefore = 0;
  int heightBefore = 0;
  window->get_default_size(widthBefore, heightBefore);
  // Right from the largest width reaches all widths side by side, and stops there.
  press("Right", 3);
  EXPECT_EQ(controller.entries().size(), 3u);
  // The window is resized for the three images side by side.
  int widthAfter = 0;
  int heightAfter = 0;
  window->get_default_size(widthAfter, heightAfter);
  EXPECT_GT(widthAfter, widthBefore);
  EXPECT_EQ(controller.imageWindow(), window) << "the same window shows the new position";
  // Position 3 is the last one, so Right leaves it there and does not wrap to 0; the second Left
  // at 0 below checks the other end.
  press("Right", 3);
  press("Left", 2);
  EXPECT_EQ(shownLabels(), std::vector<std::string>{"PC（1280px）"});
  press("Left", 1);
  press("Left", 0);
  press("Left", 0);
  // The picker follows the keys.
  const PopOutControlBarView& bar = window->contentView().controlBar();
  // Three widths and the side-by-side choice make four segments, and a segment's index is its
  // position.
  ASSERT_EQ(bar.regular().segments.size(), 4u);
  EXPECT_TRUE(bar.regular().segments[0]->get_active());
  EXPECT_FALSE(bar.regular().segments[2]->get_active());

  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(widget, "Escape"));
  ASSERT_TRUE(test::waitUntil([&] { return controller.imageWindow() == nullptr; }));
  EXPECT_TRUE(controller.sources().empty());
}

// Stepping on from a width whose tall capture is still decoding stops that decoding, so quick
// steps never keep several large decodes alive at once.
TEST_F(PopOutViewerTest, TheLoadOfAWidthTheUserLeftIsStopped) {
  // Shared between the test and its loader. The loader holds a copy of the shared pointer, so the
  // counters stay valid for as long as a load can touch them.
  struct Held {
    std::mutex mutex;
    // Nothing notifies this condition, so a waiting load ends only by its stop token. The _any
    // variant is needed because std::condition_variable has no wait that takes one.
    std::condition_variable_any never;
    int entered = 0;
    int stopped = 0;
  };
  const auto held = std::make_shared<Held>();
  const std::string heldLabel = "タブレット（768px）";
  // The third argument replaces the loader. Only the tablet width is held; the others go to the
  // real loader with the same stop token. releases is a fixture member, so the init-capture copies
  // the pointer where a plain capture of the name is not allowed.
  PopOutWindowController viewer{
      releases,
      [] {},
      [held, heldLabel, releases = releases](const PreviewSource& source, int scale,
                                             std::stop_token stop) -> std::optional<PopOutEntry> {
        if (source.label != heldLabel) return PopOutEntry::load(source, scale, releases, stop);
        std::unique_lock lock(held->mutex);
        ++held->entered;
        // Returns only once the load is stopped.
        held->never.wait(lock, stop, [] { return false; });
        ++held->stopped;
        return std::nullopt;
      }};
  // Reads both counts under one lock as entered, then stopped. The held load gives up the mutex
  // while it waits, so this does not block.
  const auto heldLoads = [&] {
    std::lock_guard lock(held->mutex);
    return std::pair{held->entered, held->stopped};
  };
  viewer.open("Article", threeWidths(), 2);
  ASSERT_TRUE(test::waitUntil([&] { return !viewer.isLoading() && viewer.imageWindow(); }));

  viewer.selectWidth(1);
  // Waits until the load is inside the held loader. Moving on earlier could stop it before it was
  // counted, and the counts below would not add up.
  ASSERT_TRUE(test::waitUntil([&] { return heldLoads().first == 1; }));
  EXPECT_TRUE(viewer.isLoading());
  EXPECT_EQ(heldLoads().second, 0);
  viewer.selectWidth(0);
  ASSERT_TRUE(test::waitUntil([&] { return !viewer.isLoading(); }));
  ASSERT_EQ(viewer.entries().size(), 1u);
  EXPECT_EQ(viewer.entries().front().label, "スマホ（390px）");
  // The new width can finish before the stopped load has woken and counted itself, so this is
  // waited for and not read once.
  EXPECT_TRUE(test::waitUntil([&] { return heldLoads().second == 1; }));

  // Closing stops a load in flight too.
  viewer.selectWidth(1);
  ASSERT_TRUE(test::waitUntil([&] { return heldLoads().first == 2; }));
  viewer.close();
  EXPECT_TRUE(test::waitUntil([&] { return heldLoads().second == 2; }));
  // Runs what the stopped load may have left on the main context while the viewer still exists.
  test::drainMainContext();
}

TEST_F(PopOutViewerTest, OneSourceOffersNoPickerAndTheArrowsChangeNothing) {
  std::vector<PreviewSource> sources = threeWidths();
  sources.erase(sources.begin() + 1, sources.end());
  ASSERT_TRUE(openAndWait(sources, std::nullopt));
  EXPECT_EQ(controller.pickerLabels(), std::vector<std::string>{"スマホ（390px）"});
  const PopOutControlBarView& bar = controller.imageWindow()->contentView().controlBar();
  // A lone source is named by a plain label in place of the segments, and the side-by-side choice
  // is left out as well.
  ASSERT_NE(bar.regular().onlyLabel, nullptr);
  EXPECT_EQ(bar.regular().onlyLabel->get_text(), "スマホ（390px）");
  EXPECT_TRUE(bar.regular().segments.empty());
  // No wait follows these calls: the index must still be 0 and no load may have started by the
  // time they return.
  controller.selectAdjacentWidth(+1);
  controller.selectAdjacentWidth(-1);
  EXPECT_EQ(controller.selectedIndex(), 0);
  EXPECT_FALSE(controller.isLoading());
}

TEST_F(PopOutViewerTest, EveryOpeningStartsOpaqueWithOutlinesOffInANewWindow) {
  const auto file = folder.path() / "regions.png";
  test::writeBytes(file, test::bandedPNG(390, 600, {}));
  const PreviewSource source = sourceFor(file, "PC（390px）", 390, 600, {{10, 10, 50, 50}});
  ASSERT_TRUE(openAndWait({source}, std::nullopt));
  // 0.125 is exact in binary, so this is a true 12.5 percent, which the bar rounds up to 13%.
  controller.setOpacity(0.125);
  controller.setShowsAdjustmentRegions(true);
  const PopOutControlBarView& bar = controller.imageWindow()->contentView().controlBar();
  EXPECT_EQ(bar.regular().percent.get_text(), "13%");
  EXPECT_TRUE(bar.regular().outlines.get_active());

  // The close button: the state stays until the next opening.
  controller.imageWindow()->close();
  ASSERT_TRUE(test::waitUntil([&] { return controller.imageWindow() == nullptr; }));
  EXPECT_DOUBLE_EQ(controller.opacity(), 0.125);
  EXPECT_TRUE(controller.sources().empty());

  ASSERT_TRUE(openAndWait({source}, std::nullopt));
  EXPECT_DOUBLE_EQ(controller.opacity(), 1.0);
  EXPECT_FALSE(controller.showsAdjustmentRegions());
  // The bar belongs to its window, so the reference taken before the close must not be reused for
  // the new one.
  const PopOutControlBarView& newBar = controller.imageWindow()->contentView().controlBar();
  EXPECT_EQ(newBar.regular().percent.get_text(), "100%");
  EXPECT_FALSE(newBar.regular().outlines.get_active());
}

TEST_F(PopOutViewerTest, TheOutlineDrawsADashedFrameOverTheHiddenRegion) {
  const auto file = folder.path() / "white.png";
  test::writeBytes(file, test::bandedPNG(400, 600, {}));
  // The image is shown at its own size, so the region covers x 100 to 300 and y 50 to 150 in image
  // coordinates. The probe points below are chosen from these bounds.
  ASSERT_TRUE(openAndWait({sourceFor(file, "PC（400px）", 400, 600, {{100, 50, 200, 100}})},
                          std::nullopt));
  PopOutImageWindow& window = *controller.imageWindow();
  EXPECT_TRUE(controller.canShowAdjustmentRegions());
  const PopOutControlBarView& bar = window.contentView().controlBar();
  EXPECT_TRUE(bar.regular().outlines.get_visible());
  ASSERT_EQ(window.contentView().entryViews().size(), 1u);
  PopOutEntryView& entry = *window.contentView().entryViews().front();

  // Takes a point in the image widget's coordinates and makes a new screenshot on each call,
  // because the toggle changes what is drawn between calls.
  const auto colourAt = [&](double x, double y) {
    EXPECT_TRUE(test::waitUntilSettled(window));
    const GObjectPtr<GdkTexture> texture = test::windowTexture(window);
    EXPECT_TRUE(texture);
    if (!texture) return BandColour{};
    const graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t mapped;
    EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(entry.image().gobj()),
                                         GTK_WIDGET(window.gobj()), &point, &mapped));
    const std::vector<std::uint8_t> pixels = test::texturePixels(texture.get());
    // Row times texture width plus column, times four bytes, is the offset of the pixel. The
    // mapped point is used directly as a pixel position, which takes one texture pixel per window
    // unit. Blue comes first in memory, so the colour is built from offsets 2, 1 and 0.
    const std::size_t at = (static_cast<std::size_t>(mapped.y) *
                                static_cast<std::size_t>(gdk_texture_get_width(texture.get())) +
                            static_cast<std::size_t>(mapped.x)) *
                           4;
    return BandColour{pixels[at + 2], pixels[at + 1], pixels[at]};
  };
  // On the top edge, inside the first dash; inside the region; outside it.
  EXPECT_EQ(colourAt(103, 51), white);
  // With the outlines off there is no overlay widget at all, so the white above is the bare image.
  EXPECT_EQ(entry.outlines(), nullptr);

  // The layout that fits the window: a narrow image leaves the compact one.
  const Gtk::CheckButton& toggle =
      bar.shownLayout() == 0 ? bar.regular().outlines : bar.compact().outlines;
  // The click must land on the toggle of the layout in view; the other one is not on screen.
  ASSERT_TRUE(test::RealPointer::click(GTK_WIDGET(toggle.gobj()), 6, 6));
  ASSERT_TRUE(test::waitUntil([&] { return controller.showsAdjustmentRegions(); }));
  ASSERT_NE(entry.outlines(), nullptr);
  // Three units along the top edge and one below it lies in the first dash; nine units along, at x
  // 109, lies in the gap after it.
  const BandColour frame = colourAt(103, 51);
  EXPECT_LT(frame.r, 200) << "the frame is drawn in the accent colour";
  // Between two dashes the frame leaves the fill showing.
  const BandColour gap = colourAt(109, 51);
  EXPECT_GT(gap.r, 200);
  const BandColour fill = colourAt(200, 100);
  EXPECT_NE(fill, white);
  EXPECT_GT(fill.r, 200) << "the fill is faint";
  EXPECT_EQ(colourAt(50, 300), white);
  // Level with the region but right of its edge at x 300, so a fill that is too wide would show
  // here.
  EXPECT_EQ(colourAt(350, 100), white);
}

TEST_F(PopOutViewerTest, AFiftyThousandRowCaptureShowsToItsBottom) {
  constexpr std::int64_t width = 1280;
  constexpr std::int64_t height = 50'000;
  const auto file = folder.path() / "tall.png";
  // The bands add up to 600 + 48,800 + 600 = 50,000 rows. Blue fills only the last 600, so an
  // image cut short or drawn from the wrong end fails the colour check.
  test::writeBytes(file, test::bandedPNG(width, height, {{600, red}, {height - 1200, white}, {600, blue}}));
  ASSERT_TRUE(openAndWait({sourceFor(file, "PC（1280px）", width, height)}, std::nullopt));
  PopOutImageWindow& window = *controller.imageWindow();
  ASSERT_EQ(controller.entries().size(), 1u);
  EXPECT_EQ(controller.entries()[0].image->pixelHeight(), height);
  PopOutEntryView& entry = *window.contentView().entryViews().front();
  ASSERT_TRUE(test::waitUntil([&] { return entry.image().get_height() == height; }));

  Gtk::ScrolledWindow& scroller = window.contentView().scroller();
  const auto adjustment = scroller.get_vadjustment();
  // The scroll range must have grown past the image's height first; a bottom position worked out
  // from an earlier, smaller range would stop short.
  ASSERT_TRUE(test::waitUntil([&] { return adjustment->get_upper() > height; }));
  // An adjustment's largest value is its upper bound less one page.
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  ASSERT_TRUE(test::waitUntilSettled(window));
  const GObjectPtr<GdkTexture> texture = test::windowTexture(window);
  ASSERT_TRUE(texture);
  const graphene_point_t bottom = GRAPHENE_POINT_INIT(20, static_cast<float>(height - 1));
  graphene_point_t mapped;
  ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(entry.image().gobj()), GTK_WIDGET(window.gobj()),
                                       &bottom, &mapped));
  const std::vector<std::uint8_t> pixels = test::texturePixels(texture.get());
  const std::size_t at = (static_cast<std::size_t>(mapped.y) *
                              static_cast<std::size_t>(gdk_texture_get_width(texture.get())) +
                          static_cast<std::size_t>(mapped.x)) *
                         4;
  ASSERT_LT(at, pixels.size());
  // The extra parentheses are needed because the preprocessor would take the commas inside the
  // braces as separators of macro arguments.
  EXPECT_EQ((BandColour{pixels[at + 2], pixels[at + 1], pixels[at]}), blue);
}

// A PNG whose header names another size than its rows hold: the header's size fields and their
// checksum are rewritten, so only the image data tells.
std::vector<std::uint8_t> withClaimedSize(std::vector<std::uint8_t> png, std::uint32_t width,
                                          std::uint32_t height) {
  // Signature (8), chunk length (4), "IHDR" (4), then width and height.
  const auto put = [&](std::size_t at, std::uint32_t value) {
    // PNG stores its numbers with the highest byte first: 50,000 is 0xC350 and becomes 00 00 C3
    // 50.
    for (int byte = 0; byte < 4; ++byte) png[at + byte] = static_cast<std::uint8_t>(value >> (24 - 8 * byte));
  };
  put(16, width);
  put(20, height);
  // The CRC-32 of a PNG chunk covers its type and data but not its length: 4 + 13 bytes from
  // offset 12, so the checksum itself starts at 29. With a stale checksum a decoder could refuse
  // the header for that alone, and the false size would go untested.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t at = 12; at < 12 + 4 + 13; ++at) {
    crc ^= png[at];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only for a set bit.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put(29, crc ^ 0xFFFFFFFFu);
  return png;
}

TEST_F(PopOutViewerTest, ImagesThatCannotBeShownBeepAndOpenNoWindow) {
  const std::vector<std::uint8_t> small = test::bandedPNG(100, 100, {{50, red}});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // For the rewritten headers the stored size repeats the false claim, so the source gives no
    // hint that the file is wrong.
    std::int64_t storedWidth;
    std::int64_t storedHeight;
    // At most the decoded size of what the header claims within the loader's limits.
    std::int64_t maximumGrowth = 64 * 1024 * 1024;
  };
  // The 50,000-row claim may cost its decoded size: 1280 × 50,000 × 4 = 256,000,000 bytes, plus 64
  // MiB of slack. The 60,000 × 60,000 claim would need 14,400,000,000 bytes but gets the slack
  // alone, so it has to be refused before its pixels are allocated.
  const std::vector<Case> cases = {
      {"missing", {}, 1280, 4000},
      {"truncated", std::vector<std::uint8_t>(small.begin(), small.begin() + small.size() / 2), 100,
       100},
      {"header claims more rows than it holds", withClaimedSize(small, 1280, 50'000), 1280, 50'000,
       1280 * 50'000 * 4 + 64 * 1024 * 1024},
      {"header claims a picture beyond every limit", withClaimedSize(small, 60'000, 60'000), 60'000,
       60'000},
      {"not an image", {'n', 'o', 't'}, 1280, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder.path() / (std::string(c.name) + ".png");
    // The case without bytes writes nothing, so its path names a file that does not exist.
    if (!c.bytes.empty()) test::writeBytes(file, c.bytes);
    beeps = 0;
    test::PeakMemory::reset();
    const std::int64_t before = test::PeakMemory::currentBytes().value_or(0);
    controller.open("Broken", {sourceFor(file, "PC（1280px）", c.storedWidth, c.storedHeight)},
                    std::nullopt);
    // openAndWait would return false here, since no window is expected. The counter was set to 0
    // above so that each opening must beep exactly once.
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(controller.imageWindow(), nullptr);
    if (const auto peak = test::PeakMemory::peakBytes()) {
      EXPECT_LT(*peak - before, c.maximumGrowth);
    }
  }
  // No source at all beeps at once.
  beeps = 0;
  // Checked without waiting: an empty list has nothing to load, so the beep comes before open
  // returns.
  controller.open("Nothing", {}, std::nullopt);
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(controller.isLoading());
}

TEST_F(PopOutViewerTest, APixelColumnOfFourHundredThousandRowsIsDecodedWithinTheLongEdgeLimit) {
  const auto file = folder.path() / "column.png";
  test::writeBytes(file, test::bandedPNG(1, 400'000, {{200'000, red}, {200'000, blue}}));
  ASSERT_TRUE(openAndWait({sourceFor(file, "PC（1px）", 1, 400'000)}, std::nullopt));
  ASSERT_EQ(controller.entries().size(), 1u);
  const PopOutEntry& entry = controller.entries()[0];
  EXPECT_LE(entry.image->pixelHeight(), PopOutEntry::maximumLongEdge);
  // However far the height is reduced, a width of one pixel must not be rounded down to 0.
  EXPECT_EQ(entry.image->pixelWidth(), 1);
  // The native size keeps the 400,000 rows of the file apart from the size it was decoded at.
  EXPECT_DOUBLE_EQ(entry.nativeSize.height, 400'000);
  EXPECT_EQ(beeps, 0);
}

TEST_F(PopOutViewerTest, WithoutThePagesWidthTheOutlinesAreNotOffered) {
  const auto file = folder.path() / "sizeless.png";
  test::writeBytes(file, test::bandedPNG(800, 600, {}));
  PreviewSource source = sourceFor(file, "PC（1280px）", 800, 600, {{10, 10, 50, 50}});
  // These three optional sizes are what sourceFor fills in from the page. The region stays in the
  // source, so the outlines are withheld for lack of a scale and not for lack of regions.
  source.pointSize.reset();
  source.maxPixelWidth.reset();
  source.maxPixelLongEdge.reset();
  ASSERT_TRUE(openAndWait({source}, std::nullopt));
  ASSERT_EQ(controller.entries().size(), 1u);
  // Loaded at its own size, with no width of the page to scale the regions by.
  EXPECT_DOUBLE_EQ(controller.entries()[0].nativeSize.width, 800);
  EXPECT_FALSE(controller.entries()[0].regionScale.has_value());
  EXPECT_FALSE(controller.canShowAdjustmentRegions());
  EXPECT_FALSE(controller.imageWindow()->contentView().controlBar().regular().outlines.get_visible());
  // The count still shows in the header.
  EXPECT_EQ(controller.entries()[0].adjustmentLabel(),
            KVNLocalization::text("調整あり・%lld件", {std::int64_t{1}}));
}

TEST(PopOutAdjustmentOverlay, RegionsOfAnImageDrawnSmallerThanThePageAreScaledToIt) {
  // This test has no fixture to start GTK, and it must be running before the first widget is made.
  test::initGtk();
  // An image drawn at half the page's width: the region (100, 50, 200, 100) in page points is
  // outlined at (50, 25, 100, 50) on the image.
  Gtk::Window window;
  Gtk::Box page;
  page.add_css_class("kvn-test-white");
  PopOutAdjustmentOverlay overlay({CaptureAdjustmentRegion{100, 50, 200, 100}},
                                  CaptureDimensions::Size{200, 300}, 0.5);
  Gtk::Overlay stack;
  page.set_size_request(200, 300);
  stack.set_child(page);
  stack.add_overlay(overlay);
  window.set_child(stack);
  const auto css = Gtk::CssProvider::create();
  css->load_from_data(".kvn-test-white { background: white; }");
  // The provider applies to the whole display and is not removed here, so the class name has to be
  // one that other widgets do not use.
  Gtk::StyleContext::add_provider_for_display(window.get_display(), css,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  window.present();
  ASSERT_TRUE(test::waitUntilSettled(window));
  const GObjectPtr<GdkTexture> texture = test::windowTexture(window);
  ASSERT_TRUE(texture);
  const std::vector<std::uint8_t> pixels = test::texturePixels(texture.get());
  // Nothing changes after the screenshot, so one set of pixels serves for each probe. Points are
  // in the overlay's own coordinates.
  const auto colourAt = [&](double x, double y) {
    const graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t mapped;
    EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(overlay.gobj()), GTK_WIDGET(window.gobj()),
                                         &point, &mapped));
    const std::size_t at = (static_cast<std::size_t>(mapped.y) *
                                static_cast<std::size_t>(gdk_texture_get_width(texture.get())) +
                            static_cast<std::size_t>(mapped.x)) *
                           4;
    return BandColour{pixels[at + 2], pixels[at + 1], pixels[at]};
  };
  EXPECT_LT(colourAt(53, 26).r, 200) << "the frame's first dash at the scaled corner";
  EXPECT_NE(colourAt(100, 50), white) << "the faint fill inside";
  // The scaled region ends at y 75, while the unscaled one would cover x 100 to 300 and y 50 to
  // 150. At (103, 81) only a missing scale leaves colour.
  EXPECT_EQ(colourAt(103, 51 + 30), white) << "nothing where the unscaled region would be";
  EXPECT_EQ(colourAt(170, 200), white);
  window.destroy();
}

TEST(PopOutWindowController, TheDefaultSizeFitsTheImagesWithinTheScreen) {
  // The size depends on nativeSize alone, so the entries need no image.
  const auto entry = [](double width, double height) {
    return PopOutEntry{.nativeSize = CaptureDimensions::Size{width, height}};
  };
  struct Case {
    std::vector<PopOutEntry> entries;
    std::optional<CaptureDimensions::Size> screen;
    CaptureDimensions::Size expected;
  };
  // The widths fit the sum of the images plus 24, plus 16 between two: 390 + 768 + 24 + 16 = 1198.
  // The height is the tallest image plus 92, at least 360: 12,000 + 92 = 12,092, while 200 + 92 is
  // raised to 360. Both are held to 90% and 85% of the screen, so 1000 × 1000 gives 900 × 850.
  // Without entries the height is 800, and without a screen the limits match one of 1280 × 800.
  const std::vector<Case> cases = {
      {{entry(390, 8000), entry(768, 12'000)}, CaptureDimensions::Size{4000, 20'000}, {1198, 12'092}},
      {{entry(390, 8000), entry(768, 12'000)}, CaptureDimensions::Size{1000, 1000}, {900, 850}},
      {{entry(300, 200)}, CaptureDimensions::Size{1920, 1080}, {324, 360}},
      {{}, CaptureDimensions::Size{1920, 1200}, {24, 800}},
      {{entry(1280, 50'000)}, std::nullopt, {1152, 680}},
  };
  for (const Case& c : cases) {
    const CaptureDimensions::Size size = PopOutWindowController::defaultContentSize(c.entries, c.screen);
    EXPECT_DOUBLE_EQ(size.width, c.expected.width);
    EXPECT_DOUBLE_EQ(size.height, c.expected.height);
  }
}

TEST(PopOutWindowController, OpacityReadsInWholePercent) {
  // A half goes up: 12.5 becomes 13, where rounding to the even digit would give 12.
  for (const auto& [opacity, text] : std::vector<std::pair<double, std::string>>{
           {0.125, "13%"}, {0.1, "10%"}, {1.0, "100%"}, {0.555, "56%"}}) {
    EXPECT_EQ(PopOutWindowController::percentText(opacity), text) << opacity;
  }
}

TEST(PopOutAdjustmentGeometry, RegionsAreCutToTheImage) {
  struct Case {
    CaptureAdjustmentRegion region;
    CaptureDimensions::Size image;
    std::optional<CaptureAdjustmentRegion> expected;
  };
  const double nan = std::nan("");
  const double infinity = HUGE_VAL;
  // The cut keeps the edges that lie inside. From -20 with width 100 the right edge is 80, so the
  // rest is 0 to 80; from 350 the right edge 450 is cut to 390, which leaves 40; from 7990 only 10
  // rows remain. A region with nothing left, a size of zero or a number that is not finite gives
  // no rectangle.
  const std::vector<Case> cases = {
      {{-20, 10, 100, 50}, {390, 8000}, CaptureAdjustmentRegion{0, 10, 80, 50}},
      {{350, 0, 100, 40}, {390, 8000}, CaptureAdjustmentRegion{350, 0, 40, 40}},
      {{500, 0, 100, 40}, {390, 8000}, std::nullopt},
      {{10, 0, 0, 40}, {390, 8000}, std::nullopt},
      {{nan, 0, 10, 10}, {390, 8000}, std::nullopt},
      {{0, 0, infinity, 10}, {390, 8000}, std::nullopt},
      {{10, 10, 10, 10}, {0, 8000}, std::nullopt},
      {{10, 10, 10, 10}, {390, 0}, std::nullopt},
      {{10, 7990, 10, 500}, {390, 8000}, CaptureAdjustmentRegion{10, 7990, 10, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PopOutAdjustmentGeometry::clippedRect(c.region, c.image), c.expected)
        << c.region.x << "," << c.region.y << " " << c.region.width << "×" << c.region.height;
  }
  EXPECT_EQ(PopOutAdjustmentGeometry::scaled({10, 20, 30, 40}, 0.5),
            (CaptureAdjustmentRegion{5, 10, 15, 20}));
}

TEST(PopOutEntry, TheAdjustmentLabelCountsHiddenElements) {
  // Zero and negative counts give no label at all, not one that reads 0.
  EXPECT_EQ(PopOutEntry::adjustmentLabelOf(0), std::nullopt);
  EXPECT_EQ(PopOutEntry::adjustmentLabelOf(-2), std::nullopt);
  // The expected text comes from the same lookup as the label, so the check does not depend on the
  // language the tests run in.
  EXPECT_EQ(PopOutEntry::adjustmentLabelOf(3),
            KVNLocalization::text("調整あり・%lld件", {std::int64_t{3}}));
}

}  // namespace
}  // namespace kvn
