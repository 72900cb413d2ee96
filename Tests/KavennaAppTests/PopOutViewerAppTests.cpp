/*
 * Runs the whole application on a prepared library, presses keys in its windows and checks that
 * the pop-out viewer opens on the selected item, steps from one width to all of them and closes on
 * Escape. itemWithTwoWidths writes the item before the application starts. Inside the callback
 * showSelected selects it in the main window, and waitForTheViewer then marks the point from which
 * the viewer's sources, entries and selected index can be read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTestSupport.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/Viewer/PopOutImageWindow.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"
#include "Support/BandedPNG.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/MainLoop.hpp"
#include "Support/RealPointer.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

// An item whose latest generation holds a PC and a smartphone image, one element hidden at PC.
ItemMetadata itemWithTwoWidths(const test::ViewModelLibrary& library) {
  LibraryStore store(library.libraryURL());
  CaptureAttempt attempt = test::succeededAttempt(library.now);
  attempt.title = "Two widths";
  attempt.imageData = test::bandedPNG(1280, 2000, {{100, {220, 20, 20}}});
  attempt.pixelWidth = 1280;
  attempt.pixelHeight = 2000;
  attempt.variants = {CaptureVariantImage{.width = ResponsiveWidth::sp,
                                          .imageData = test::bandedPNG(390, 1500, {{100, {20, 20, 220}}}),
                                          .format = CaptureFormat::png,
                                          .pixelWidth = 390,
                                          .pixelHeight = 1500,
                                          .scale = 1.0}};
  attempt.attemptedVariantWidths = {ResponsiveWidth::sp};
  CaptureAdjustments adjustments(1, 0, 0);
  // One region, set for PC only: it is the 1 in the adjustment label that the first test expects.
  adjustments.setRegions({CaptureAdjustmentRegion{100, 50, 200, 100}}, ResponsiveWidth::pc);
  attempt.adjustments = adjustments;
  return store.ingest("https://a.example/page", attempt, std::nullopt, nullptr);
}

// The main window on screen with `item` selected, once the library has loaded.
MainWindow& showSelected(KavennaApp& app, const ItemMetadata& item) {
  LibraryViewModel& viewModel = app.viewModel();
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. After a timeout the function therefore goes on, with the failure recorded.
  EXPECT_TRUE(test::waitUntil([&] { return viewModel.hasLoaded(); }));
  MainWindow& window = app.showMainWindow();
  viewModel.selectSmartFolder(SmartFolder::all);
  viewModel.setSelectedItemID(item.id);
  EXPECT_TRUE(test::waitUntil([&] { return window.get_mapped(); }));
  return window;
}

// Whether the viewer comes on screen with its picture loaded.
bool waitForTheViewer(PopOutWindowController& viewer) {
  return test::waitUntil([&] {
    // The window pointer is null until the viewer opens, so it is tested first. Being mapped is
    // not enough, as the picture may still be loading then.
    return viewer.imageWindow() && viewer.imageWindow()->get_mapped() && !viewer.isLoading();
  });
}

TEST(PopOutViewerApp, SpaceOnTheSelectedCardOpensTheViewerAtPCAndRightShowsAllWidths) {
  test::ViewModelLibrary library;
  const ItemMetadata item = itemWithTwoWidths(library);
  test::runApplicationOnLibrary(
      library.libraryURL(), [&](KavennaApp& app) {
        MainWindow& window = showSelected(app, item);
        // With a button or field focused, Space would go to that widget; with no focus it is left
        // to the window.
        window.unset_focus();
        test::drainMainContext();

        PopOutWindowController& viewer = app.popOutViewer();
        ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(GTK_WIDGET(window.gobj()), "space"));
        ASSERT_TRUE(waitForTheViewer(viewer));
        // The reference holds only while this window exists. The check below that Right keeps the
        // same window makes it usable for the Escape press, and it must not be used after that.
        PopOutImageWindow& popOut = *viewer.imageWindow();
        EXPECT_EQ(popOut.get_title(), "Two widths");
        // Smartphone first, PC last, and PC shown.
        ASSERT_EQ(viewer.sources().size(), 2u);
        // Indexes count from 0: 0 is the smartphone, 1 is PC, and 2, one past the last source, is
        // all widths together. Right therefore leads from 1 to 2, and the entries grow from one to
        // two.
        EXPECT_EQ(viewer.selectedIndex(), 1);
        ASSERT_EQ(viewer.entries().size(), 1u);
        EXPECT_EQ(viewer.entries()[0].label, "PC（1280px）");
        EXPECT_EQ(viewer.entries()[0].adjustmentLabel(),
                  KVNLocalization::text("調整あり・%lld件", {std::int64_t{1}}));
        EXPECT_TRUE(viewer.canShowAdjustmentRegions());

        ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(GTK_WIDGET(popOut.gobj()), "Right"));
        ASSERT_TRUE(test::waitUntil([&] { return viewer.selectedIndex() == 2 && !viewer.isLoading(); }));
        EXPECT_EQ(viewer.entries().size(), 2u);
        EXPECT_EQ(viewer.imageWindow(), &popOut);

        ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(GTK_WIDGET(popOut.gobj()), "Escape"));
        ASSERT_TRUE(test::waitUntil([&] { return viewer.imageWindow() == nullptr; }));
      });
}

// A suite of its own, so the application runs in a process of its own. "画像をクイック表示"
// (Ctrl+Y) opens the viewer that Space opens, on the selected item.
TEST(PopOutViewerCommand, CtrlYOpensTheViewerOnTheSelectedItemAsSpaceDoes) {
  test::ViewModelLibrary library;
  const ItemMetadata item = itemWithTwoWidths(library);
  test::runApplicationOnLibrary(
      library.libraryURL(), [&](KavennaApp& app) {
        MainWindow& window = showSelected(app, item);
        // The focus stays where it is: unlike Space, Ctrl+Y is not a key that presses a focused
        // button.
        test::drainMainContext();

        PopOutWindowController& viewer = app.popOutViewer();
        ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(GTK_WIDGET(window.gobj()), "ctrl+y"));
        ASSERT_TRUE(waitForTheViewer(viewer));
        EXPECT_EQ(viewer.imageWindow()->get_title(), "Two widths");
        ASSERT_EQ(viewer.sources().size(), 2u);
        EXPECT_EQ(viewer.selectedIndex(), 1);
        ASSERT_TRUE(
            test::RealPointer::keyInWidgetWindow(GTK_WIDGET(viewer.imageWindow()->gobj()), "Escape"));
        ASSERT_TRUE(test::waitUntil([&] { return viewer.imageWindow() == nullptr; }));
      });
}

}  // namespace
}  // namespace kvn
