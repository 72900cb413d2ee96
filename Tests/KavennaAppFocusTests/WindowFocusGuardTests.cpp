#include <gtest/gtest.h>

#include <optional>

#include <giomm/menu.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/popover.h>
#include <gtkmm/popovermenubar.h>
#include <gtkmm/window.h>

#include "KavennaApp/Widgets/WindowFocusGuard.hpp"
#include "Support/FrameClock.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

// A guarded window with a menu bar of two menus, a field and a button with a popover holding a
// button of its own.
class GuardedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto first = Gio::Menu::create();
    first->append("Item", "win.none");
    auto menus = Gio::Menu::create();
    menus->append_submenu("First", first);
    menus->append_submenu("Second", first);
    bar = Gtk::make_managed<Gtk::PopoverMenuBar>(menus);
    column.append(*bar);
    column.append(field);
    column.append(opener);
    popover.set_child(inPopover);
    popover.set_parent(opener);
    window.set_child(column);
    WindowFocusGuard::install(window);
    // Installing again changes nothing.
    WindowFocusGuard::install(window);
    window.present();
    ASSERT_TRUE(test::waitUntil([&] { return window.get_mapped(); }));
    field.grab_focus();
    contentFocus = window.get_focus();
    ASSERT_NE(contentFocus, nullptr);
  }

  void TearDown() override { popover.unparent(); }

  // The bar's item at `index`.
  Gtk::Widget& barItem(int index) {
    Gtk::Widget* item = bar->get_first_child();
    for (int at = 0; at < index; ++at) item = item->get_next_sibling();
    return *item;
  }

  // The item's menu.
  static Gtk::Popover& menuOf(Gtk::Widget& item) {
    for (Gtk::Widget* child = item.get_first_child(); child; child = child->get_next_sibling()) {
      if (auto* menu = dynamic_cast<Gtk::Popover*>(child)) return *menu;
    }
    throw std::logic_error("no menu");
  }

  // Runs the turns of the main loop that are due: the guard acts on an idle turn.
  static void turn() {
    test::drainMainContext();
    test::drainMainContext();
  }

  // The toolkit starts before the widgets are made.
  const bool started = (test::initGtk(), true);
  Gtk::Window window;
  Gtk::Box column{Gtk::Orientation::VERTICAL};
  Gtk::PopoverMenuBar* bar = nullptr;
  Gtk::Entry field;
  Gtk::Button opener{"Open"};
  Gtk::Popover popover;
  Gtk::Button inPopover{"In the popover"};
  Gtk::Widget* contentFocus = nullptr;
};

// A focus widget taken out of the window does not stay the window's focus: the keys would go to
// a widget outside it. A focus moved on within the window meanwhile stays.
TEST_F(GuardedWindow, AFocusWidgetTakenOutOfTheWindowLeavesNoFocusBehind) {
  Gtk::Button removed("Removed");
  Gtk::Button another("Another");
  for (Gtk::Button* button : {&removed, &another}) column.append(*button);
  ASSERT_TRUE(test::waitUntil([&] { return another.get_mapped(); }));
  removed.grab_focus();
  ASSERT_EQ(window.get_focus(), &removed);
  column.remove(removed);
  turn();
  Gtk::Widget* focus = window.get_focus();
  EXPECT_TRUE(!focus || focus->get_root() == &window);

  another.grab_focus();
  column.remove(another);
  opener.grab_focus();
  turn();
  EXPECT_EQ(window.get_focus(), &opener);
}

// The menu bar's item takes the focus under the pointer and keeps it after its menu closes; the
// guard gives the focus back to the widget that had it, and leaves it in the bar while a menu is
// open.
TEST_F(GuardedWindow, TheMenuBarKeepsTheFocusOnlyWhileOneOfItsMenusIsOpen) {
  struct Case {
    const char* name;
    bool opensMenu;
  };
  for (const Case& c : {Case{"the pointer passing over an item", false},
                        Case{"a menu opened and closed", true}}) {
    SCOPED_TRACE(c.name);
    Gtk::Widget& item = barItem(1);
    Gtk::Popover& menu = menuOf(item);
    if (c.opensMenu) {
      menu.popup();
      ASSERT_TRUE(test::waitUntil([&] { return menu.get_mapped(); }));
    }
    item.grab_focus();
    ASSERT_EQ(window.get_focus(), &item);
    turn();
    if (c.opensMenu) {
      EXPECT_EQ(window.get_focus(), &item) << "taken from an open menu";
      menu.popdown();
      ASSERT_TRUE(test::waitUntil([&] { return !menu.get_mapped(); }));
      turn();
    }
    EXPECT_EQ(window.get_focus(), contentFocus);
  }

  // With the widget that had the focus gone, the focus leaves the bar all the same: for nowhere,
  // or for the widget the toolkit moved it on to once the field had gone (at its next frame,
  // which a busy machine may run before the bar's item takes the focus).
  column.remove(field);
  turn();
  barItem(0).grab_focus();
  turn();
  Gtk::Widget* focus = window.get_focus();
  EXPECT_TRUE(!focus || (focus->get_root() == &window && !focus->is_ancestor(*bar) &&
                         !focus->is_ancestor(field) && focus != &field))
      << (focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "none");
}

// A popover that closes with the focus inside it gives the focus back to the widget that had it
// before, in the window, or leaves it nowhere when that widget has gone meanwhile. The guard does
// so on its idle turn, before the window's next frame, at which the toolkit alone would hand the
// focus to the popover's opener; a focus given back stays there past that frame.
TEST_F(GuardedWindow, APopoverClosedWithTheFocusInsideGivesItBack) {
  struct Case {
    const char* name;
    bool earlierFocusTakenOut;
  };
  for (const Case& c : {Case{"the field that had the focus still there", false},
                        Case{"the field that had the focus taken out of the window", true}}) {
    SCOPED_TRACE(c.name);
    // A frame of the window that comes before the guard's turn (on a busy machine) moves the
    // focus first and leaves the guard nothing to do: the popover is opened and closed again.
    std::optional<Gtk::Widget*> focus;
    for (int attempt = 0; attempt < 50 && !focus; ++attempt) {
      field.grab_focus();
      turn();
      popover.popup();
      ASSERT_TRUE(test::waitUntil([&] { return inPopover.get_mapped(); }));
      inPopover.grab_focus();
      ASSERT_EQ(window.get_focus(), &inPopover);
      turn();
      EXPECT_EQ(window.get_focus(), &inPopover) << "taken from an open popover";
      if (c.earlierFocusTakenOut) column.remove(field);
      // Just after a frame, so that the next one is a frame's time away.
      test::waitForPaintedFrame(GTK_WIDGET(window.gobj()));
      popover.popdown();
      ASSERT_FALSE(popover.get_mapped());
      bool probed = false;
      test::queueBeforeNextFrame(GTK_WIDGET(window.gobj()), [&](bool framed) {
        probed = true;
        if (!framed) focus = window.get_focus();
      });
      ASSERT_TRUE(test::waitUntil([&] { return probed; }));
      if (c.earlierFocusTakenOut) column.insert_child_after(field, *bar);
    }
    ASSERT_TRUE(focus.has_value()) << "every attempt met a frame first";
    EXPECT_EQ(*focus, c.earlierFocusTakenOut ? nullptr : contentFocus)
        << (*focus ? G_OBJECT_TYPE_NAME((*focus)->gobj()) : "none");
    if (!c.earlierFocusTakenOut) {
      test::waitForPaintedFrame(GTK_WIDGET(window.gobj()));
      test::waitForPaintedFrame(GTK_WIDGET(window.gobj()));
      EXPECT_EQ(window.get_focus(), contentFocus) << "moved on at a later frame";
    }
  }
}

}  // namespace
}  // namespace kvn
