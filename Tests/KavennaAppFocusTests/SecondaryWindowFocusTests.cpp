#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/Compare/GenerationCompareView.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "Support/ApplicationRun.hpp"
#include "Support/CompareFixtureItems.hpp"
#include "Support/FrameClock.hpp"
#include "Support/TemporaryDirectory.hpp"
// Last: it brings Xlib's macros.
#include "Support/RealPointer.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
namespace RealPointer = test::RealPointer;

// The shown button of the compare window's width picker for `width`.
Gtk::ToggleButton* widthButton(Gtk::Widget& root, ResponsiveWidth width) {
  if (auto* button = dynamic_cast<Gtk::ToggleButton*>(&root);
      button && button->get_mapped() && button->get_label().raw() == width.label()) {
    return button;
  }
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (Gtk::ToggleButton* found = widthButton(*child, width)) return found;
  }
  return nullptr;
}

// Every window of the application keeps its keys when a rebuild takes the focused control out of
// it, not only the library window. In the compare window, opened by the application, the button
// of the compared width has the keyboard focus (clicked with the pointer) when another width is
// chosen, which rebuilds the width picker without it. Escape, pressed at once, before the
// window's next frame (at which the toolkit moves such a focus on by itself), closes the window.
TEST(SecondaryWindowFocus, KeysAnswerAtOnceAfterARebuildTakesTheFocusedControlOut) {
  test::TemporaryDirectory folder;
  LibraryStore store(folder.path() / "Compare.library");
  const ItemMetadata item = test::CompareFixtureItems::threeGenerations(store);
  test::runApplicationOnLibrary(store.libraryURL(), [&](KavennaApp& app) {
    ASSERT_TRUE(test::waitUntil([&] {
      return app.mainWindow() && app.mainWindow()->is_active() && app.viewModel().hasLoaded();
    })) << "needs a window manager on the display";
    CompareWindowController& compare = app.compareWindowController();
    app.openComparison(item.id);
    ASSERT_TRUE(test::waitUntil(
        [&] {
          Gtk::Window* window = compare.window();
          return window && window->is_active() && compare.view()->isSettled();
        },
        60s));
    GtkWindow* window = compare.window()->gobj();
    GenerationCompareView& view = *compare.view();
    ASSERT_EQ(view.model().availableCompareWidths().size(), 2u);
    // A frame of the window that comes before the guard's turn (on a busy machine) moves the
    // focus first and leaves the guard nothing to do: the other width is chosen again.
    bool pressed = false;
    for (int attempt = 0; attempt < 50 && !pressed; ++attempt) {
      const std::vector<ResponsiveWidth> widths = view.model().availableCompareWidths();
      const ResponsiveWidth compared = view.model().compareWidth();
      test::waitForPaintedFrame(GTK_WIDGET(window));
      Gtk::ToggleButton* button = widthButton(view, compared);
      ASSERT_NE(button, nullptr);
      ASSERT_TRUE(RealPointer::click(GTK_WIDGET(button->gobj()), button->get_width() / 2.0,
                                     button->get_height() / 2.0));
      ASSERT_TRUE(test::waitUntil(
          [&] { return gtk_window_get_focus(window) == GTK_WIDGET(button->gobj()); }));
      ASSERT_EQ(view.model().compareWidth(), compared);

      // Just after a frame, so that the next one is a frame's time away.
      test::waitForPaintedFrame(GTK_WIDGET(window));
      view.setCompareWidth(widths[0] == compared ? widths[1] : widths[0]);
      GtkWidget* focus = gtk_window_get_focus(window);
      ASSERT_TRUE(focus && gtk_widget_get_root(focus) != GTK_ROOT(window))
          << "the rebuild left the focused button in the window";
      bool probed = false;
      test::queueBeforeNextFrame(GTK_WIDGET(window), [&](bool framed) {
        probed = true;
        if (!framed) pressed = RealPointer::key("Escape");
      });
      ASSERT_TRUE(test::waitUntil([&] { return probed; }));
      ASSERT_TRUE(test::waitUntil([&] { return view.isSettled(); }, 60s));
    }
    ASSERT_TRUE(pressed) << "every attempt met a frame first";
    EXPECT_TRUE(test::waitUntil([&] { return compare.window() == nullptr; }, 15s))
        << "Escape did not close the window";
  });
}

}  // namespace
}  // namespace kvn
