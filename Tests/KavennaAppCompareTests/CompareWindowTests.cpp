/*
 * Drives the window that compares two captures of one item, using image files in a temporary
 * library, and checks what it shows and how often it decodes. A test writes an item into the
 * store, opens it through the fixture, then changes mode, width or generation and waits for the
 * view to settle before it reads images or ratios. That wait is needed because decoding and
 * differencing finish later, while the main loop runs. Label texts, widget bounds and, in one
 * test, the window's pixels stand for what a user sees.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/Compare/GenerationCompareView.hpp"
#include "KavennaApp/Widgets/FrameMemory.hpp"
#include "Support/CompareFixtureItems.hpp"
#include "Support/EndlessRedrawWindow.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WindowScreenshot.hpp"
#include "Support/WindowShortcuts.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
namespace Items = test::CompareFixtureItems;

// Every label text inside `widget`, depth first.
void collectTexts(Gtk::Widget& widget, std::vector<std::string>& texts) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back(label->get_text());
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    collectTexts(*child, texts);
  }
}

// Matches by prefix, so a caller can leave out the part of a label that varies, such as what
// follows the percentage in the difference note. Searching backwards from position 0 can only
// match at the very start of the text.
bool showsTextStartingWith(Gtk::Widget& widget, const std::string& start) {
  std::vector<std::string> texts;
  collectTexts(widget, texts);
  for (const auto& text : texts) {
    if (text.rfind(start, 0) == 0) return true;
  }
  return false;
}

// Looks at the widget itself before its children, so of nested scrollers the outermost is
// returned; null when there is none.
Gtk::ScrolledWindow* firstScroller(Gtk::Widget& widget) {
  if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(&widget)) return scroller;
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* found = firstScroller(*child)) return found;
  }
  return nullptr;
}

// Where `widget` lies in `window`'s coordinates; none when it has no place there yet.
std::optional<graphene_rect_t> boundsIn(Gtk::Widget& widget, Gtk::Window& window) {
  graphene_rect_t bounds;
  // Fails when the two widgets have no common ancestor, for instance when the widget is no longer
  // in the window; the rectangle must not be used then.
  if (!gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window.gobj()), &bounds)) {
    return std::nullopt;
  }
  return bounds;
}

// Whether `widget` is laid out across the window's width, and with `down` also within its
// height.
bool liesWithin(Gtk::Widget* widget, Gtk::Window& window, bool down) {
  // A null widget counts as not laid out, so callers can poll with a pointer the view has not
  // filled yet.
  if (!widget) return false;
  const auto bounds = boundsIn(*widget, window);
  // A widget without a width has not been given its place. Without this check, an empty rectangle
  // at the origin would pass as lying within the window.
  if (!bounds || bounds->size.width <= 0) return false;
  // In a window 1344 wide, a page 1280 wide at x = 32 ends at 1312 and passes; at x = 100 it ends
  // at 1380 and fails.
  const bool across =
      bounds->origin.x >= 0 && bounds->origin.x + bounds->size.width <= window.get_width();
  const bool within = bounds->origin.y >= 0 &&
                      bounds->origin.y + bounds->size.height <= window.get_height();
  return across && (!down || within);
}

// The GtkInitialised base is constructed before the members, so it is complete by the time the
// controller is made.
class CompareWindowTest : public ::testing::Test, public test::GtkInitialised {
 protected:
  ~CompareWindowTest() override {
    // Runs while the store and the folder still exist. Draining afterwards lets work already
    // queued on the main loop finish before the members it may refer to are destroyed.
    controller.close();
    test::drainMainContext();
  }

  // The returned function reads shownID when it is called, not when it is made, so shownID has to
  // name the item before the controller gets to resolve its files. It also holds this fixture, and
  // so must not outlive it.
  GenerationCompareView::ImageResolver resolver() {
    return [this](const std::string& fileName) -> std::optional<std::filesystem::path> {
      // An exception from the store becomes an empty path, which the view can treat as a missing
      // image; nothing is thrown through the caller.
      try {
        return store.imageURL(shownID, fileName);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
  }

  GenerationCompareView& open(const ItemMetadata& item) {
    // Set before the controller opens the item, because the resolver may be called from within
    // that call.
    shownID = item.id;
    controller.open(item, resolver());
    GenerationCompareView* view = controller.view();
    EXPECT_TRUE(view);
    // Returns only when the window is on screen and its pages are dealt with, so tests can read
    // the images at once. The long deadline leaves room for large captures.
    EXPECT_TRUE(test::waitUntil([&] { return view->get_mapped() && view->isSettled(); }, 60s));
    return *view;
  }

  // Counts the pages the windows opened after decode, decoding them as the application does.
  std::shared_ptr<std::atomic<int>> countDecodes() {
    // The decoder holds its own share of the counter, so a decode that outlasts the test's local
    // variable still has a valid one. It is atomic because decodes may run off the main thread.
    auto decodes = std::make_shared<std::atomic<int>>(0);
    controller.setImageDecoder([decodes](const ImageDiff::StoredImage& image, std::stop_token stop) {
      // Counted before loading, so a decode that fails or is stopped counts as well.
      ++*decodes;
      return CaptureImageLoader::loadWidthConstrained(image.path, image.maxPixelWidth,
                                                      image.absoluteMaxLongEdge, stop);
    });
    return decodes;
  }

  // Needed after a change of mode, width or generation, before the new images or ratio are read.
  // False means the deadline passed.
  bool settle(GenerationCompareView& view) {
    return test::waitUntil([&] { return view.isSettled(); }, 60s);
  }

  // The order matters: the store is built on the folder's path, and members are destroyed in
  // reverse, so the controller goes first and the directory last.
  test::TemporaryDirectory folder;
  LibraryStore store{folder.path()};
  std::string shownID;
  CompareWindowController controller{std::make_shared<ReleaseQueue>()};
};

TEST_F(CompareWindowTest, OpensOnTheTwoLatestGenerationsAndFollowsThePickers) {
  const ItemMetadata item = Items::threeGenerations(store);
  GenerationCompareView& view = open(item);
  // Indices start at 0 with the oldest, so the latest two of three generations are 1 and 2. A step
  // back is possible from there, a step forward is not.
  EXPECT_EQ(view.model().olderIndex(), 1);
  EXPECT_EQ(view.model().newerIndex(), 2);
  EXPECT_EQ(view.model().mode(), CompareMode::onionSkin);
  ASSERT_TRUE(view.olderImage());
  ASSERT_TRUE(view.newerImage());
  EXPECT_EQ(view.newerImage()->pixelWidth(), 1280);
  EXPECT_EQ(view.newerImage()->pixelHeight(), 3000);
  EXPECT_TRUE(view.stepBackButton().get_sensitive());
  EXPECT_FALSE(view.stepForwardButton().get_sensitive());
  // #2 and #3 both have a smartphone image.
  EXPECT_TRUE(view.isWidthPickerShown());
  EXPECT_TRUE(showsTextStartingWith(*controller.window(), "旧: 1280×3000px @1x"));
  // The window is not one of the application's, and its frames keep their memory all the same.
  EXPECT_TRUE(keepsFrameMemoryInPlace(*controller.window()));

  // Switches the pair to its smartphone images first, so that the step back below has a width to
  // fall back from.
  view.setCompareWidth(ResponsiveWidth::sp);
  ASSERT_TRUE(settle(view));
  EXPECT_EQ(view.newerImage()->pixelWidth(), 390);

  // #1 has no smartphone image: the pair falls back to PC and the picker goes.
  g_signal_emit_by_name(view.stepBackButton().gobj(), "clicked");
  ASSERT_TRUE(settle(view));
  // The older index went from 1 to 0, the lowest there is, so stepping back is now disabled and
  // stepping forward enabled.
  EXPECT_EQ(view.model().olderIndex(), 0);
  EXPECT_EQ(view.model().compareWidth(), ResponsiveWidth::pc);
  EXPECT_FALSE(view.isWidthPickerShown());
  EXPECT_FALSE(view.stepBackButton().get_sensitive());
  EXPECT_TRUE(view.stepForwardButton().get_sensitive());
  EXPECT_EQ(view.newerImage()->pixelWidth(), 1280);
}

TEST_F(CompareWindowTest, TheDifferenceModeShowsTheChangedShareAndIsComputedAgainOnReturn) {
  const ItemMetadata item = Items::quarterChanged(store, "https://quarter.example/");
  GenerationCompareView& view = open(item);
  EXPECT_FALSE(view.diffImage());
  view.setMode(CompareMode::difference);
  ASSERT_TRUE(settle(view));
  ASSERT_TRUE(view.diffRatio());
  // Exact equality works here because 0.25 has an exact binary representation.
  EXPECT_EQ(*view.diffRatio(), 0.25);
  ASSERT_TRUE(view.diffImage());
  EXPECT_EQ(view.diffImage()->pixelWidth(), 400);
  EXPECT_TRUE(showsTextStartingWith(view.comparisonArea(), "変化領域 約 25.0%（"));

  // Leaving the mode drops the difference image and its ratio at once, so both are checked without
  // settling. Coming back has to compute them anew, hence the wait below.
  view.setMode(CompareMode::sideBySide);
  EXPECT_FALSE(view.diffImage());
  EXPECT_FALSE(view.diffRatio());
  view.setMode(CompareMode::difference);
  ASSERT_TRUE(settle(view));
  EXPECT_EQ(view.diffRatio(), 0.25);
}

TEST_F(CompareWindowTest, AMissingImageShowsThePlaceholderAndNoDifference) {
  const ItemMetadata item = Items::quarterChanged(store, "https://missing.example/");
  // The front capture is the older one. Its file goes while the item's metadata still names it, so
  // the view learns of the loss only when it loads the page.
  std::filesystem::remove(store.imageURL(item.id, *item.captures.front().path));
  GenerationCompareView& view = open(item);
  EXPECT_FALSE(view.olderImage());
  EXPECT_TRUE(view.newerImage());
  EXPECT_TRUE(showsTextStartingWith(view.comparisonArea(), "旧世代の画像を読み込めません"));
  view.setMode(CompareMode::difference);
  // The view has to settle even though there is no difference to compute; otherwise this wait
  // would run into its deadline.
  ASSERT_TRUE(settle(view));
  EXPECT_TRUE(
      showsTextStartingWith(view.comparisonArea(), "差分を表示できません（両世代の画像が必要です）。"));
}

TEST_F(CompareWindowTest, ATruncatedImageIsReportedLikeAMissingOne) {
  const ItemMetadata item = Items::quarterChanged(store, "https://truncated.example/");
  const auto file = store.imageURL(item.id, *item.captures.back().path);
  // The back capture is the newer one. Its file still exists under its path, so the failure can
  // only show while the image is read, not when its path is resolved.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  GenerationCompareView& view = open(item);
  EXPECT_TRUE(view.olderImage());
  EXPECT_FALSE(view.newerImage());
  EXPECT_TRUE(showsTextStartingWith(view.comparisonArea(), "新世代の画像を読み込めません"));
}

TEST_F(CompareWindowTest, FewerThanTwoGenerationsShowTheNotice) {
  ItemMetadata item = Items::quarterChanged(store, "https://single.example/");
  // Shortens only this local copy of the metadata to one capture; the stored files stay as they
  // are.
  item.captures.pop_back();
  GenerationCompareView& view = open(item);
  EXPECT_TRUE(showsTextStartingWith(view.comparisonArea(), "比較できる成功世代が 2 つ以上ありません"));
}

TEST_F(CompareWindowTest, OpeningTheShownItemKeepsItsStateAndAnotherItemStartsAfresh) {
  const ItemMetadata first = Items::quarterChanged(store, "https://first.example/");
  const ItemMetadata second = Items::quarterChanged(store, "https://second.example/");
  GenerationCompareView& view = open(first);
  // Both values differ from those of a fresh view, onion skin and 0.5, so a view that was rebuilt
  // by mistake could not pass for one that kept its state.
  view.setMode(CompareMode::swipe);
  view.setSwipeFraction(0.2);
  Gtk::Window* window = controller.window();
  // Calls the controller directly, as the item is unchanged and shownID already names it.
  controller.open(first, resolver());
  EXPECT_EQ(controller.window(), window);
  EXPECT_EQ(controller.view()->model().mode(), CompareMode::swipe);

  GenerationCompareView& other = open(second);
  EXPECT_EQ(controller.currentItemID(), second.id);
  EXPECT_EQ(other.model().mode(), CompareMode::onionSkin);
  EXPECT_EQ(other.model().swipeFraction(), 0.5);

  // The close button drops the window; the next opening builds a new one.
  controller.window()->close();
  // The controller lets go of the window from the main loop, not necessarily within close(), so
  // the test waits before it checks that the item's id is gone too.
  ASSERT_TRUE(test::waitUntil([&] { return controller.window() == nullptr; }));
  EXPECT_FALSE(controller.currentItemID());
}

// Two PC pages side by side are wider than the window (70 % of the 1,920-pixel screen): they
// are reduced to its width. One page fits and keeps its size; the swipe handle sits on the
// divider in the middle of the visible part of a page far taller than the window.
TEST_F(CompareWindowTest, BothPagesAndTheSwipeHandleStayWithinTheWindow) {
  struct Case {
    CompareMode mode;
    bool reduced;
  };
  // 70 % of 1,920 is 1,344. Two pages of 1,280 need 2,560 and must shrink; a single page of 1,280
  // still fits.
  const Case cases[] = {
      {CompareMode::sideBySide, true},
      {CompareMode::swipe, false},
      {CompareMode::onionSkin, false},
  };
  const ItemMetadata item = Items::threeGenerations(store);
  GenerationCompareView& view = open(item);
  Gtk::Window& window = *controller.window();
  for (const Case& c : cases) {
    SCOPED_TRACE(compareModeLabel(c.mode));
    view.setMode(c.mode);
    ASSERT_TRUE(settle(view));
    const bool swipe = c.mode == CompareMode::swipe;
    // Settled images do not mean finished layout, so the bounds are polled. Pages are checked
    // across the width only, being taller than the window, while the handle must also lie within
    // its height.
    EXPECT_TRUE(test::waitUntil([&] {
      return liesWithin(view.olderPageView(), window, false) &&
             liesWithin(view.newerPageView(), window, false) &&
             (!swipe || liesWithin(view.swipeHandle(), window, true));
    }));
    EXPECT_EQ(view.fitScale() < 1.0, c.reduced);
    if (!swipe) continue;
    // Page and handle are measured only after the window has come to rest, so that both rectangles
    // belong to the same layout.
    ASSERT_TRUE(test::waitUntilSettled(window));
    const auto page = boundsIn(*view.newerPageView(), window);
    const auto handle = boundsIn(*view.swipeHandle(), window);
    ASSERT_TRUE(page && handle);
    // The swipe fraction is still at its initial 0.5, which puts the divider at the page's centre;
    // 2 pixels allow for rounding.
    EXPECT_NEAR(handle->origin.x + handle->size.width / 2,
                page->origin.x + page->size.width / 2, 2);
  }
}

TEST_F(CompareWindowTest, TheBottomOfAFiftyThousandRowCaptureShows) {
  const ItemMetadata item = Items::tallPair(store, "https://tall.example/", 50'000);
  GenerationCompareView& view = open(item);
  ASSERT_TRUE(view.newerImage());
  EXPECT_EQ(view.newerImage()->pixelHeight(), 50'000);
  // At full opacity the newer page covers the older one, so the pixel read below is not a blend of
  // the two.
  view.setOnionOpacity(1.0);
  Gtk::ScrolledWindow* scroller = firstScroller(view.comparisonArea());
  ASSERT_TRUE(scroller);
  const auto adjustment = scroller->get_vadjustment();
  // An adjustment clamps its value to its range, so scrolling before the full height is known
  // would stop short of the bottom.
  ASSERT_TRUE(test::waitUntil([&] { return adjustment->get_upper() >= 50'000; }));
  // The largest value an adjustment takes is its upper bound less one page, which brings the last
  // row to the window's lower edge.
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  ASSERT_TRUE(test::waitUntilSettled(*controller.window()));

  const auto texture = test::windowTexture(*controller.window());
  ASSERT_TRUE(texture);
  const int width = gdk_texture_get_width(texture.get());
  const int height = gdk_texture_get_height(texture.get());
  // The index below takes four bytes a pixel and rows without padding. In a window of 1344 by 800,
  // the sample at row 760, column 672 starts at byte (760 × 1344 + 672) × 4 = 4,088,448.
  const auto pixels = test::texturePixels(texture.get());
  // The newer page's red band at its bottom, in the middle of the window near its bottom edge.
  const std::size_t at = (static_cast<std::size_t>(height - 40) * width + width / 2) * 4;
  // Red is the third byte and green the second. Checking both tells the red band from a white
  // background, whose red is high as well.
  EXPECT_GT(pixels[at + 2], 180);  // BGRA in memory
  EXPECT_LT(pixels[at + 1], 80);
}

// The pages start to decode once the window's first frame is drawn, so the decoder does not share
// the processors with the window's heaviest frame.
TEST_F(CompareWindowTest, ThePagesDecodeAfterTheWindowsFirstFrame) {
  // The counting decoder has to be in place before the window opens, since it applies to windows
  // opened afterwards.
  const auto decodes = countDecodes();
  const ItemMetadata item = Items::threeGenerations(store);
  // The fixture's open() is bypassed because it returns only after the pages are decoded, too late
  // to watch the first frame. shownID is therefore set by hand.
  shownID = item.id;
  controller.open(item, resolver());
  ASSERT_TRUE(controller.window());
  // GTK gives a widget a frame clock only once it is realized, so the window must already be
  // realized when the controller's open() returns.
  GdkFrameClock* frames = gtk_widget_get_frame_clock(GTK_WIDGET(controller.window()->gobj()));
  ASSERT_TRUE(frames);
  // Carries the state through the signal's untyped data pointer, as a plain function pointer
  // cannot capture. The empty optional tells "no frame yet" from a frame that saw 0 decodes.
  struct FirstFrame {
    std::shared_ptr<std::atomic<int>> decodes;
    std::optional<int> decodesThen;
  } first{decodes, std::nullopt};
  const gulong handler = g_signal_connect(
      frames, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
        auto* seen = static_cast<FirstFrame*>(data);
        // Later frames leave the value alone, so it stays the count at the end of the first one.
        if (!seen->decodesThen) seen->decodesThen = seen->decodes->load();
      }),
      &first);
  ASSERT_TRUE(test::waitUntil([&] { return first.decodesThen.has_value(); }, 60s));
  // The clock goes on painting, and the handler points to a local variable, so it is removed as
  // soon as it has done its work.
  g_signal_handler_disconnect(frames, handler);
  EXPECT_EQ(*first.decodesThen, 0);
  GenerationCompareView& view = *controller.view();
  ASSERT_TRUE(settle(view));
  EXPECT_EQ(*decodes, 2);
  EXPECT_TRUE(view.olderImage() && view.newerImage());
}

// The decoded pair serves every mode; only another width (or pair) decodes pages again.
TEST_F(CompareWindowTest, SwitchingModesKeepsTheDecodedPair) {
  const auto decodes = countDecodes();
  const ItemMetadata item = Items::threeGenerations(store);
  GenerationCompareView& view = open(item);
  EXPECT_EQ(*decodes, 2);
  // Holding both images keeps their addresses in use, so a newly decoded image could not land at
  // the same address and compare equal by chance.
  const std::shared_ptr<StripImage> older = view.olderImage();
  const std::shared_ptr<StripImage> newer = view.newerImage();
  ASSERT_TRUE(older && newer);
  for (const CompareMode mode : {CompareMode::swipe, CompareMode::sideBySide,
                                 CompareMode::difference, CompareMode::onionSkin}) {
    SCOPED_TRACE(compareModeLabel(mode));
    view.setMode(mode);
    ASSERT_TRUE(settle(view));
    // Also waits for the redraw after the switch, so that a decode set off by layout or drawing
    // would show in the count.
    ASSERT_TRUE(test::waitUntilSettled(*controller.window()));
    EXPECT_EQ(*decodes, 2);
    EXPECT_EQ(view.olderImage(), older);
    EXPECT_EQ(view.newerImage(), newer);
  }
  view.setCompareWidth(ResponsiveWidth::sp);
  ASSERT_TRUE(settle(view));
  // Two pages at the PC width and two at the smartphone width make 4.
  EXPECT_EQ(*decodes, 4);
  EXPECT_EQ(view.newerImage()->pixelWidth(), 390);
}

// Pages are decoded at the size they are shown on the display (one pixel to a point here), not
// at their stored size: a 2× capture's pair takes a quarter of its stored pixels.
TEST_F(CompareWindowTest, PagesAreDecodedAtTheSizeTheyAreShown) {
  struct Case {
    const char* url;
    double scale;
  };
  const Case cases[] = {{"https://one.example/", 1.0}, {"https://two.example/", 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const ItemMetadata item = Items::scaledPair(store, c.url, c.scale);
    GenerationCompareView& view = open(item);
    // The sizes below hold only where one point is one pixel; on a display with a scale factor of
    // 2 they would not apply.
    ASSERT_EQ(view.get_scale_factor(), 1);
    for (const auto& image : {view.olderImage(), view.newerImage()}) {
      ASSERT_TRUE(image);
      EXPECT_EQ(image->pixelWidth(), 400);
      EXPECT_EQ(image->pixelHeight(), 800);
      // 400 × 800 × 4 is 1,280,000 bytes for either capture scale, so the memory taken follows the
      // shown size and not the stored one.
      EXPECT_EQ(image->byteCount(), std::size_t{400} * 800 * 4);
    }
    // Shown at the page's size in points.
    ASSERT_TRUE(test::waitUntil([&] {
      return view.newerPageView() && view.newerPageView()->get_width() == 400;
    }));
  }
}

TEST_F(CompareWindowTest, EscapeAndControlWCloseTheWindow) {
  struct Key {
    guint keyval;
    GdkModifierType modifiers;
  };
  const ItemMetadata item = Items::quarterChanged(store, "https://keys.example/");
  for (const Key key : {Key{GDK_KEY_Escape, GdkModifierType{}}, Key{GDK_KEY_w, GDK_CONTROL_MASK}}) {
    SCOPED_TRACE(key.keyval);
    // Each pass closes the window, so each key starts from a newly opened one.
    open(item);
    Gtk::Window* window = controller.window();
    ASSERT_TRUE(window);
    GtkShortcutAction* action = test::windowShortcutAction(*window, key.keyval, key.modifiers);
    ASSERT_NE(action, nullptr);
    // Activates the shortcut's action directly instead of sending a key event, so the result does
    // not depend on which window has the keyboard focus.
    EXPECT_TRUE(gtk_shortcut_action_activate(action, GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                             GTK_WIDGET(window->gobj()), nullptr));
    EXPECT_TRUE(test::waitUntil([&] { return controller.window() == nullptr; }));
  }
}

// The window closes while another window never stops redrawing (a page that animates in the
// browse window), by its close button and by Escape alike.
TEST_F(CompareWindowTest, TheWindowClosesBesideAWindowThatNeverStopsRedrawing) {
  struct Case {
    const char* name;
    std::function<void(Gtk::Window&)> close;
  };
  const Case cases[] = {
      {"close button", [](Gtk::Window& window) { window.close(); }},
      {"Escape",
       [](Gtk::Window& window) {
         GtkShortcutAction* action = test::windowShortcutAction(window, GDK_KEY_Escape, {});
         // A failed assertion leaves only this lambda, not the test; the window then stays open
         // and the wait below fails too.
         ASSERT_NE(action, nullptr);
         gtk_shortcut_action_activate(action, GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                      GTK_WIDGET(window.gobj()), nullptr);
       }},
  };
  const ItemMetadata item = Items::quarterChanged(store, "https://busy.example/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(item);
    // Lives until the end of the pass, so it keeps redrawing during the whole closing.
    const test::EndlessRedrawWindow busy;
    // Several draws show that the other window really is redrawing again and again before the
    // close is asked for.
    ASSERT_TRUE(test::waitUntil([&] { return busy.draws() >= 3; }));
    c.close(*controller.window());
    // The deadline only ends a test whose window would stay open as long as the other one draws.
    EXPECT_TRUE(test::waitUntil([&] { return controller.window() == nullptr; }, 10s));
  }
}

}  // namespace
}  // namespace kvn
