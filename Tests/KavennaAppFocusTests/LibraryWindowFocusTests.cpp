#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/shortcutcontroller.h>

#include "KavennaApp/Exports/FileChooserExportPanels.hpp"
#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/ItemDetail/TagsSection.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"
#include "Support/ItemCardClick.hpp"
#include "Support/LibraryWindowFixture.hpp"
#include "Support/RealPointer.hpp"

namespace kvn {
namespace {

namespace RealPointer = test::RealPointer;

// The window of this process, other than `besides`, that has the keyboard focus of the desktop.
Gtk::Window* activeWindowBesides(const Gtk::Window& besides) {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window != &besides && window->get_visible() && window->is_active()) return window;
  }
  return nullptr;
}

// The library window on a library of a few items, under a window manager, with a shortcut on the
// window where the application's shortcuts are (Ctrl+Y, counted).
class LibraryWindowFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::KeyvalTrigger::create(GDK_KEY_y, Gdk::ModifierType::CONTROL_MASK),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
          ++shortcutsAnswered;
          return true;
        })));
    window.window().add_controller(shortcuts);
    shown = window.content().gridPane().itemGrid().shownItemIDs();
    ASSERT_GE(shown.size(), 3u);
    ASSERT_TRUE(window.window().is_active()) << "needs a window manager on the display";
  }

  // Clicks the card of the item at `index` of the grid with the real pointer, once it is in view
  // and under the point clicked, and waits until its detail is shown.
  void clickCard(std::size_t index) {
    ASSERT_TRUE(test::clickItemCard(window, shown.at(index))) << "card " << index;
    ASSERT_TRUE(test::waitUntil([&] { return window.viewModel().selectedItemID() == shown[index]; }))
        << "card " << index << " clicked, but its item was not selected";
    window.settle();
  }

  ItemDetailView& detail() { return *window.content().detailPane().itemDetail(); }

  // Clicks `widget` with the real pointer, as the user clicks a control of the detail; it takes
  // the window's focus.
  void clickControl(Gtk::Widget& widget) {
    ASSERT_TRUE(RealPointer::click(widget.gobj(), widget.get_width() / 2.0,
                                   widget.get_height() / 2.0));
    ASSERT_TRUE(test::waitUntil([&] {
      Gtk::Widget* focus = window.window().get_focus();
      return focus && (focus == &widget || focus->is_ancestor(widget));
    }));
  }

  // Scrolls the detail until `widget` is in its visible part.
  void showInDetail(Gtk::Widget& widget) {
    Gtk::ScrolledWindow& scroller = detail().scroller();
    double x = 0;
    double y = 0;
    ASSERT_TRUE(widget.translate_coordinates(*scroller.get_child(), 0, 0, x, y));
    scroller.get_vadjustment()->set_value(std::max(0.0, y - 40));
    window.settle();
  }

  // The detail's section of tags.
  TagsSection& tagsSection() {
    for (ItemDetailSection* section : detail().sections()) {
      if (auto* tags = dynamic_cast<TagsSection*>(section)) return *tags;
    }
    throw std::logic_error("the detail shows no tags section");
  }

  // Scrolls the detail down to its last section, the deletion, and clicks the button that
  // unfolds it: the button takes the window's focus.
  Gtk::Button& focusDeleteDisclosure() {
    const Glib::RefPtr<Gtk::Adjustment> scroll = detail().scroller().get_vadjustment();
    scroll->set_value(scroll->get_upper() - scroll->get_page_size());
    window.settle();
    Gtk::Button& disclosure = detail().deleteSection().disclosureButton();
    clickControl(disclosure);
    return disclosure;
  }

  // Waits until a window of this process other than the library window has the keyboard and
  // presses Escape there, as the user does to cancel it.
  void cancelWindowOnTop() {
    Gtk::Window* top = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (top = activeWindowBesides(window.window())); }));
    ASSERT_TRUE(RealPointer::keyInWidgetWindow(GTK_WIDGET(top->gobj()), "Escape"));
  }

  test::LibraryWindowFixture window{{
      .fill = test::generatedLibrary([](test::FixtureLibrary::Options& options) {
        options.itemCount = 4;
        options.hostCount = 1;
      }),
      .width = 1400,
      .height = 1000,
  }};
  std::vector<std::string> shown;
  int shortcutsAnswered = 0;
};

// After a menu, a file panel or a question that a control of the item detail opened is closed,
// and another card is clicked (which rebuilds the detail without the control that had the focus),
// the window's shortcuts and its keys for the grid answer at once.
TEST_F(LibraryWindowFocus, KeysAnswerAtOnceAfterAMenuAFilePanelOrAQuestionCloses) {
  struct Road {
    const char* name;
    std::function<void()> openAndCancel;
  };
  // The application's own file panels, as the exports of the detail use them.
  FileChooserExportPanels panels([this]() -> Gtk::Window* { return &window.window(); });
  const Road roads[] = {
      {"a menu popped up from a button of the detail, closed with Escape",
       [&] {
         Gtk::Button& button = focusDeleteDisclosure();
         auto menu = Gio::Menu::create();
         menu->append("Item", "detail.none");
         Gtk::PopoverMenu popover(menu);
         popover.set_parent(button);
         popover.popup();
         ASSERT_TRUE(test::waitUntil([&] { return popover.get_mapped(); }));
         ASSERT_TRUE(RealPointer::key("Escape"));
         ASSERT_TRUE(test::waitUntil([&] { return !popover.get_visible(); }));
         popover.unparent();
       }},
      {"a file panel of the exports, cancelled with Escape",
       [&] {
         focusDeleteDisclosure();
         std::optional<std::optional<std::filesystem::path>> chosen;
         panels.chooseSaveFile(
             {.message = "PNG", .proposedName = "page.png", .filterName = "PNG",
              .mimeType = "image/png"},
             [&](std::optional<std::filesystem::path> file) { chosen = std::move(file); });
         cancelWindowOnTop();
         ASSERT_TRUE(test::waitUntil([&] { return chosen.has_value(); }));
         EXPECT_FALSE(chosen->has_value());
       }},
      {"the detail's question before deleting the item, answered with Escape",
       [&] {
         focusDeleteDisclosure();
         Gtk::Button& remove = detail().deleteSection().deleteButton();
         ASSERT_TRUE(test::waitUntil([&] { return remove.get_mapped(); }));
         window.settle();
         clickControl(remove);
         cancelWindowOnTop();
         ASSERT_TRUE(test::waitUntil([&] { return window.window().is_active(); }));
         window.settle();
         EXPECT_EQ(window.viewModel().selectedItemID(), shown[0]);
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    clickCard(0);
    const int answeredBefore = shortcutsAnswered;
    road.openAndCancel();
    if (HasFatalFailure()) return;
    // The window manager hands the keyboard back to the library window, and the closed window is
    // off the screen, where it would take the next click on a slow machine.
    ASSERT_TRUE(test::waitUntil([&] { return window.window().is_active(); }));
    ASSERT_TRUE(test::waitUntil([&] {
      for (Gtk::Window* each : Gtk::Window::list_toplevels()) {
        if (each != &window.window() && each->get_mapped()) return false;
      }
      return true;
    }));
    clickCard(1);

    // The window's focus is in the window, or nowhere.
    Gtk::Widget* focus = window.window().get_focus();
    EXPECT_TRUE(!focus || focus->get_root() == &window.window());
    ASSERT_TRUE(RealPointer::key("ctrl+y"));
    EXPECT_TRUE(test::waitUntil([&] { return shortcutsAnswered == answeredBefore + 1; }));
    ASSERT_TRUE(RealPointer::key("Right"));
    EXPECT_TRUE(test::waitUntil([&] { return window.viewModel().selectedItemID() == shown[2]; }));
    window.settle();
  }
}

// A click on the card that is already selected gives the keys back to the grid after typing in
// the tag field of the detail: the detail is not rebuilt for the same item, so nothing else takes
// the focus out of the field, where Delete and the arrows would edit the text.
TEST_F(LibraryWindowFocus, AClickOnTheSelectedCardTakesTheKeysOutOfTheTagField) {
  clickCard(0);
  Gtk::Entry& field = tagsSection().nameField();
  showInDetail(field);
  clickControl(field);
  ASSERT_TRUE(RealPointer::xdotool({"type", "draft"}));
  ASSERT_TRUE(test::waitUntil([&] { return field.get_text() == "draft"; }));

  clickCard(0);
  ASSERT_TRUE(RealPointer::key("Delete"));
  EXPECT_TRUE(test::waitUntil(
      [&] {
        Gtk::MessageDialog* question = window.content().deleteConfirmation();
        return question && question->get_mapped();
      },
      std::chrono::seconds(15)))
      << "Delete did not ask to delete the selected item; the field reads \""
      << field.get_text().raw() << "\"";
  if (Gtk::MessageDialog* question = window.content().deleteConfirmation()) {
    question->response(Gtk::ResponseType::CANCEL);
  }
  ASSERT_TRUE(test::waitUntil([&] { return window.window().is_active(); }));
  window.settle();
  ASSERT_EQ(window.viewModel().selectedItemID(), shown[0]);
  ASSERT_TRUE(RealPointer::key("Right"));
  EXPECT_TRUE(test::waitUntil([&] { return window.viewModel().selectedItemID() == shown[1]; },
                              std::chrono::seconds(15)))
      << "Right did not move the selection";
}

}  // namespace
}  // namespace kvn
