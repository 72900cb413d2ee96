#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"
#include "KavennaApp/MainWindow/MainWindowKeyDispatch.hpp"
#include "KavennaApp/MainWindow/MainWindowKeyHandler.hpp"
#include "KavennaApp/MainWindow/SiteOverviewPane.hpp"
#include "Support/LibraryWindowFixture.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using MainWindowKeyDispatch::Action;
using MainWindowKeyDispatch::Focus;
using MainWindowKeyDispatch::Key;

// ---- The decision ----

TEST(MainWindowKeyDispatch, DecidesByKeyModifiersFocusAndState) {
  using Input = MainWindowKeyDispatch::Input;
  const Input grid{.hasSelectedItem = true};
  const Input sites{.viewingSites = true};
  const Input selecting{.selecting = true, .hasSelectedItem = true, .hasChosenItems = true};
  const auto with = [](Input input, Key key) {
    input.key = key;
    return input;
  };
  struct Case {
    const char* name;
    Input input;
    Action expected;
  };
  const std::vector<Case> cases = {
      {"space previews the selected item", with(grid, Key::space), Action::quickPreview},
      {"space without a selection passes", with(Input{}, Key::space), Action::pass},
      {"space in the sites passes", with(sites, Key::space), Action::pass},
      {"space in selection mode passes", with(selecting, Key::space), Action::pass},
      {"delete asks for the selected item", with(grid, Key::backspace), Action::requestDelete},
      {"forward delete too", with(grid, Key::forwardDelete), Action::requestDelete},
      {"delete without a selection passes", with(Input{}, Key::backspace), Action::pass},
      {"delete in the sites passes", with(sites, Key::backspace), Action::pass},
      {"delete of chosen items", with(selecting, Key::backspace), Action::requestDelete},
      {"delete with none chosen passes",
       with(Input{.selecting = true, .hasSelectedItem = true}, Key::backspace), Action::pass},
      {"return opens the selected item", with(grid, Key::returnKey), Action::openSelectedItem},
      {"keypad enter too", with(grid, Key::keypadEnter), Action::openSelectedItem},
      {"return in the sites enters the site", with(sites, Key::returnKey),
       Action::activateSiteSelection},
      {"arrows move", with(grid, Key::left), Action::moveLeft},
      {"right", with(sites, Key::right), Action::moveRight},
      {"up", with(grid, Key::up), Action::moveUp},
      {"down", with(selecting, Key::down), Action::moveDown},
      {"other keys pass", with(grid, Key::other), Action::pass},
      {"control passes", with(Input{.commandModifiers = true, .hasSelectedItem = true}, Key::down),
       Action::pass},
      {"control delete passes",
       with(Input{.commandModifiers = true, .hasSelectedItem = true}, Key::backspace), Action::pass},
      {"typing in a field passes",
       with(Input{.focus = Focus::textField, .hasSelectedItem = true}, Key::space), Action::pass},
      {"arrows in a field pass",
       with(Input{.focus = Focus::textField, .viewingSites = true}, Key::down), Action::pass},
      {"a control the keyboard reached keeps its keys",
       with(Input{.focus = Focus::control, .hasSelectedItem = true}, Key::returnKey), Action::pass},
      {"return in the focused search field submits",
       with(Input{.searchFieldFocused = true, .viewingSites = true}, Key::returnKey), Action::pass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MainWindowKeyDispatch::decide(c.input), c.expected);
  }
}

TEST(MainWindowKeyDispatch, ReadsTheKeysOfTheKeyboard) {
  struct Case {
    unsigned int keyval;
    Key key;
  };
  const std::vector<Case> cases = {
      {GDK_KEY_Return, Key::returnKey}, {GDK_KEY_KP_Enter, Key::keypadEnter},
      {GDK_KEY_space, Key::space},      {GDK_KEY_BackSpace, Key::backspace},
      {GDK_KEY_Delete, Key::forwardDelete}, {GDK_KEY_Left, Key::left},
      {GDK_KEY_Right, Key::right},      {GDK_KEY_Up, Key::up},
      {GDK_KEY_Down, Key::down},        {GDK_KEY_f, Key::other},
  };
  for (const Case& c : cases) EXPECT_EQ(MainWindowKeyDispatch::keyOf(c.keyval), c.key);
}

// ---- The real window ----

std::map<std::string, std::string> fourSites(test::ViewModelLibrary& library) {
  std::map<std::string, std::string> ids;
  for (int index = 0; index < 4; ++index) {
    const std::string host = std::string(1, static_cast<char>('a' + index)) + ".example";
    ids[host] = library.add({.url = "https://" + host + "/",
                             .capturedAt = library.now - std::chrono::days(index + 1),
                             .title = "Page of " + host})
                    .id;
  }
  return ids;
}

class KeysWindow : public test::LibraryWindowFixture {
 public:
  KeysWindow() : LibraryWindowFixture(Options{.fill = fourSites, .width = 1400, .height = 900}) {}

  // Presses the key through the window's key controller, as the keyboard would; whether the
  // library window took it.
  bool press(unsigned int keyval, GdkModifierType state = GdkModifierType(0)) {
    const Glib::RefPtr<Gtk::EventControllerKey>& controller = content().keyHandler().controller();
    EXPECT_TRUE(controller);
    if (!controller) return false;
    gboolean handled = FALSE;
    g_signal_emit_by_name(controller->gobj(), "key-pressed", keyval, 0u, state, &handled);
    settle();
    return handled;
  }

  SiteOverviewPane& sites() { return content().gridPane().siteOverview(); }
  ItemGridPane& grid() { return content().gridPane().itemGrid(); }

  void showSites() {
    viewModel().selectSitesOverview();
    settle();
    test::waitUntil([this] { return !sites().isFilling(); }, 30s);
    window().unset_focus();
  }
};

TEST(MainWindowKeys, DownThenReturnOpensTheHighlightedSite) {
  KeysWindow window;
  window.showSites();
  const std::vector<std::string> listed = window.sites().listedDomains();
  ASSERT_EQ(listed.size(), 4u);

  // Nothing is highlighted: Down highlights the first card whatever the columns.
  EXPECT_TRUE(window.press(GDK_KEY_Down));
  EXPECT_EQ(window.content().keyboardSelectedSiteDomain(), listed[0]);
  // Right moves by one; at the last card it stays and still takes the key.
  EXPECT_TRUE(window.press(GDK_KEY_Right));
  EXPECT_EQ(window.content().keyboardSelectedSiteDomain(), listed[1]);
  for (int press = 0; press < 4; ++press) EXPECT_TRUE(window.press(GDK_KEY_Right));
  EXPECT_EQ(window.content().keyboardSelectedSiteDomain(), listed[3]);
  EXPECT_TRUE(window.sites().cardFor(listed[3])->looksKeyboardSelected());
  EXPECT_TRUE(window.press(GDK_KEY_Left, GDK_SHIFT_MASK));
  EXPECT_EQ(window.content().keyboardSelectedSiteDomain(), listed[2]);
  // With Control the key is a shortcut and passes.
  EXPECT_FALSE(window.press(GDK_KEY_Left, GDK_CONTROL_MASK));
  EXPECT_EQ(window.content().keyboardSelectedSiteDomain(), listed[2]);

  EXPECT_TRUE(window.press(GDK_KEY_Return));
  EXPECT_FALSE(window.viewModel().isViewingSites());
  EXPECT_EQ(window.viewModel().selectedDomain(), listed[2]);
  EXPECT_EQ(window.grid().shownItemIDs(), std::vector<std::string>{window.id(listed[2])});
  ASSERT_TRUE(window.grid().showsNavigationBar());
  const std::vector<std::string> breadcrumb = window.grid().breadcrumbTexts();
  EXPECT_NE(std::find(breadcrumb.begin(), breadcrumb.end(), listed[2]), breadcrumb.end());
  EXPECT_TRUE(window.grid().backButton().get_sensitive());
}

TEST(MainWindowKeys, KeysPassWhileTypingInTheSearchField) {
  KeysWindow window;
  window.showSites();
  window.content().searchBar().focusField();
  window.settle();
  ASSERT_TRUE(window.content().searchBar().fieldHasFocus());
  for (const unsigned int keyval : {GDK_KEY_Down, GDK_KEY_Right, GDK_KEY_space, GDK_KEY_Return}) {
    EXPECT_FALSE(window.press(keyval));
  }
  EXPECT_FALSE(window.content().keyboardSelectedSiteDomain().has_value());
  EXPECT_TRUE(window.viewModel().isViewingSites());

  // A submitted search highlights the first card it lists.
  window.viewModel().setSearchText("c.example");
  window.settle();
  window.content().focusFirstVisibleResult();
  EXPECT_EQ(window.content().keyboardSelectedSiteDomain(), "c.example");
}

TEST(MainWindowKeys, TheKeysActOnTheItemGrid) {
  KeysWindow window;
  window.viewModel().selectSmartFolder(SmartFolder::all);
  window.settle();
  window.window().unset_focus();
  std::vector<std::string> opened;
  window.viewModel().signalCaptureRequested().connect(
      [&opened](const std::string& url, const std::optional<std::string>&) { opened.push_back(url); });

  // Nothing selected: Return passes on to the window's default button.
  EXPECT_FALSE(window.press(GDK_KEY_Return));
  EXPECT_TRUE(window.press(GDK_KEY_Right));
  const std::vector<std::string> shown = window.grid().shownItemIDs();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(window.viewModel().selectedItemID(), shown[0]);
  EXPECT_TRUE(window.press(GDK_KEY_Right));
  EXPECT_EQ(window.viewModel().selectedItemID(), shown[1]);
  EXPECT_TRUE(window.press(GDK_KEY_Return));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], window.viewModel().selectedItem()->url);
  EXPECT_FALSE(window.press(GDK_KEY_BackSpace, GDK_CONTROL_MASK));
  EXPECT_FALSE(window.viewModel().pendingDeleteItemIDs().has_value());
  EXPECT_TRUE(window.press(GDK_KEY_Delete));
  EXPECT_EQ(window.viewModel().pendingDeleteItemIDs(), std::vector<std::string>{shown[1]});
  window.viewModel().setPendingDeleteItemIDs(std::nullopt);
  window.settle();

  // In selection mode the arrows pass on.
  window.viewModel().toggleSelectionMode();
  window.settle();
  window.window().unset_focus();
  EXPECT_FALSE(window.press(GDK_KEY_Right));
}

}  // namespace
}  // namespace kvn
