/*
 * Drives the GTK application from outside, the way a user or the desktop would, and checks the
 * windows, actions, settings and log lines that follow. Most tests hand a callback to a runner
 * that starts the application; the callback triggers something, then polls with waitUntil, because
 * mapping, loading and background work finish in the main loop. Small helpers flatten the menu
 * bar, find a section of the item detail and answer the link confirmation. A failed ASSERT inside
 * a callback or helper leaves just that function, so its caller carries on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <giomm/menumodel.h>
#include <giomm/simpleaction.h>
#include <gtkmm/messagedialog.h>

#include "AppTestSupport.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/BodyText/BodyTextView.hpp"
#include "KavennaApp/BodyText/BodyTextWindowController.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/ItemDetail/BasicInformationSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailActionsView.hpp"
#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/ItemDetail/OpenGraphSection.hpp"
#include "KavennaApp/Exports/ExportService.hpp"
#include "KavennaApp/Exports/FileChooserExportPanels.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/DetailPlaceholder.hpp"
#include "KavennaApp/ItemDetail/GenerationNoteSection.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/Shell/ReadOnlyAlertPresenter.hpp"
#include "KavennaApp/Settings/LibraryLocationSection.hpp"
#include "KavennaApp/Settings/SettingsView.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "KavennaApp/SocialCards/SNSPreviewView.hpp"
#include "KavennaApp/SocialCards/SNSPreviewWindowController.hpp"
#include "Support/CompareFixtureItems.hpp"
#include "Support/FaultInjectingFileManager.hpp"
#include "Support/FileAge.hpp"
#include "Support/FileText.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ViewModelLibrary.hpp"
#include "Support/WindowShortcuts.hpp"

namespace kvn {
namespace {

// Puts a newline after each text, so {"a", "b"} becomes "a\nb\n". A substring search in the result
// therefore cannot match across the end of one label and the start of the next, unless the
// searched text itself holds a newline. Also serves as the failure message of the label checks.
std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& text : texts) all += text + "\n";
  return all;
}

// ---- Main window ----

TEST(KavennaApp, ActivationShowsTheMainWindowWithItsMenuBar) {
  test::runApplication([](KavennaApp& app) {
    MainWindow* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    // Being mapped is not enough here: the width is also waited for, because the size checks below
    // need a window that has been laid out.
    ASSERT_TRUE(test::waitUntil([&] { return window->get_mapped() && window->get_width() > 0; }));
    EXPECT_EQ(window->get_title(), "Kavenna");
    EXPECT_EQ(window->get_name(), "main");
    EXPECT_GE(window->get_width(), 960);
    EXPECT_GE(window->get_height(), 640);
    EXPECT_TRUE(window->get_show_menubar());
    EXPECT_TRUE(app.get_menubar());
    test::saveScreenshotIfAsked(*window, "main-window-light");
  });
}

TEST(KavennaApp, MainWindowInTheDarkAppearance) {
  test::runApplication([](KavennaApp& app) {
    // The scheme is set through a static call that names no application or window, so it is put
    // back to `system` at the end to keep the dark look from reaching later code in the same
    // process.
    AppTheme::setColorScheme(AppTheme::ColorScheme::dark);
    MainWindow* window = app.mainWindow();
    ASSERT_TRUE(test::waitUntil([&] { return window->get_mapped(); }));
    // The predicate never holds, so this wait runs the loop for its full 200 ms. That gives the
    // window time to redraw in the dark scheme before the picture is taken.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(AppTheme::currentAppearance(), AppTheme::Appearance::dark);
    test::saveScreenshotIfAsked(*window, "main-window-dark");
    AppTheme::setColorScheme(AppTheme::ColorScheme::system);
  });
}

TEST(KavennaApp, ClosingTheMainWindowKeepsTheApplicationAndActivationBringsItBack) {
  test::runApplication([](KavennaApp& app) {
    MainWindow* window = app.mainWindow();
    ASSERT_TRUE(test::waitUntil([&] { return window->get_mapped(); }));
    window->close();
    // Hidden, not destroyed: the same pointer is used again below, so a close that destroyed the
    // window would break the rest of the test.
    ASSERT_TRUE(test::waitUntil([&] { return !window->get_visible(); }));
    // Still running: the loop goes on with no window shown.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(app.is_registered());
    // A second activation has to show the window that exists already. Comparing the pointers below
    // would catch a fresh window made beside the hidden one.
    app.activate();
    ASSERT_TRUE(test::waitUntil([&] { return window->get_mapped(); }));
    EXPECT_EQ(app.mainWindow(), window);
  });
}

// ---- Menus ----

struct MenuRow {
  // One command of the menu bar. The rows of the expected table are filled by position, so the
  // order of these fields has to match them: menu, title, action, helpText, section.
  std::string menu;
  std::string title;
  std::string action;
  std::string helpText;
  int section;
};

// Reads one string attribute of a menu item. An attribute that is missing or not of type "s" gives
// an empty string, which is why a command without a tooltip is expected with "" as its help text.
// GLib hands out a newly allocated copy, so it is copied into the std::string first and then
// freed.
std::string stringAttribute(GMenuModel* model, int index, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
  std::string text = value;
  g_free(value);
  return text;
}

// The menu bar flattened into rows; items of the n-th section of a menu carry section n.
std::vector<MenuRow> flatten(GMenuModel* menuBar) {
  // Walks three levels: the bar, its submenus, and the sections in them. For a menu made of two
  // sections with one command each, the rows come out with section 0 and then 1. The model is
  // borrowed, so the caller has to keep the menu bar alive during the call.
  std::vector<MenuRow> rows;
  // Copies the attributes into strings of the row, so the rows stay valid after the section and
  // menu references are dropped.
  const auto addItem = [&rows](const std::string& menuTitle, GMenuModel* model, int i,
                               int sectionNumber) {
    rows.push_back({menuTitle, stringAttribute(model, i, "label"),
                    stringAttribute(model, i, "action"), stringAttribute(model, i, "tooltip"),
                    sectionNumber});
  };
  for (int m = 0; m < g_menu_model_get_n_items(menuBar); ++m) {
    const std::string menuTitle = stringAttribute(menuBar, m, "label");
    // The link comes back as a reference the caller owns, so each one that is not null needs its
    // own g_object_unref. An entry of the bar without a submenu has nothing to list and is passed
    // over.
    GMenuModel* menu = g_menu_model_get_item_link(menuBar, m, "submenu");
    if (!menu) continue;
    // Starts at 0 again for each menu, so a section number means something only together with its
    // menu title.
    int sectionNumber = 0;
    for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
      // A section is an entry of the menu that links to a model of its own, so its commands sit
      // one level deeper. An entry with no such link is taken as a command itself and gets the
      // number reached so far.
      if (GMenuModel* section = g_menu_model_get_item_link(menu, i, "section")) {
        for (int j = 0; j < g_menu_model_get_n_items(section); ++j) {
          addItem(menuTitle, section, j, sectionNumber);
        }
        // Counts after the section's items are added, so the first section is 0. An empty section
        // adds no row but still moves the number on, which would show up as a gap in the expected
        // numbers.
        ++sectionNumber;
        g_object_unref(section);
      } else {
        addItem(menuTitle, menu, i, sectionNumber);
      }
    }
    g_object_unref(menu);
  }
  return rows;
}

TEST(KavennaAppMenus, MenuBarHoldsEveryCommandInOrder) {
  using KVNLocalization::text;
  // Both the order and the section numbers are part of the check: moving a command to another
  // place or across a separator fails the test. The titles go through the same lookup as the
  // application's texts, so the table does not depend on the language in use.
  const std::vector<MenuRow> expected = {
      {"Kavenna", text("設定…"), "app.preferences", "", 0},
      {"Kavenna", text("終了"), "app.quit", "", 1},
      {text("編集"), text("検索"), "app.search", "", 0},
      {text("取り込み"), text("確認して取り込み…"), "app.confirm-capture", "", 0},
      {text("取り込み"), text("撮影待ちを表示"), "app.show-capture-waiting", "", 0},
      {text("アイテム"), text("画像をクイック表示"), "app.quick-preview",
       text("選択中アイテムの最新キャプチャを表示します（グリッドでは Space キーでも開けます）"), 0},
      {text("アイテム"), text("選択アイテムを削除…"), "app.delete-selection",
       text("選択中のアイテムを削除します（確認あり。グリッドでは Delete キーでも実行できます）"),
       1},
  };
  // No application runs here. makeMenuBar is static, so the menu can be built and read with just
  // the toolkit initialised.
  test::initGtk();
  const auto menuBar = KavennaApp::makeMenuBar();
  const std::vector<MenuRow> rows = flatten(G_MENU_MODEL(menuBar->gobj()));
  // Has to stop the test on a mismatch, because the loop below uses one index for both vectors.
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].action);
    EXPECT_EQ(rows[i].menu, expected[i].menu);
    EXPECT_EQ(rows[i].title, expected[i].title);
    EXPECT_EQ(rows[i].action, expected[i].action);
    EXPECT_EQ(rows[i].helpText, expected[i].helpText);
    EXPECT_EQ(rows[i].section, expected[i].section);
  }
}

TEST(KavennaAppMenus, EveryMenuActionExistsWithItsShortcut) {
  struct Case {
    const char* action;
    const char* accelerator;
  };
  // The accelerators are compared as strings in the spelling GTK gives back, so the order of the
  // modifiers counts: "<Shift><Control>i" matches, "<Control><Shift>i" would not.
  const Case cases[] = {
      {"app.preferences", "<Control>comma"},       {"app.quit", "<Control>q"},
      {"app.search", "<Control>f"},                {"app.confirm-capture", "<Shift><Control>i"},
      {"app.show-capture-waiting", "<Shift><Control>l"}, {"app.quick-preview", "<Control>y"},
      {"app.delete-selection", "<Control>Delete"},
  };
  test::runApplication([&](KavennaApp& app) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.action);
      // The menu names actions with the "app." group in front, while the application's own lookup
      // wants the bare name. Dropping 4 characters turns "app.quit" into "quit".
      EXPECT_TRUE(app.has_action(std::string(c.action).substr(4)));
      const std::vector<Glib::ustring> accelerators = app.get_accels_for_action(c.action);
      // Exactly one shortcut per command. An empty list has to stop here, before the first element
      // is read.
      ASSERT_EQ(accelerators.size(), 1u);
      EXPECT_EQ(accelerators[0], c.accelerator);
    }
  });
}

// The quick preview and the deletion of the selection are on only while there is a selection
// for them to act on; the other commands are always on.
TEST(KavennaAppMenus, TheSelectionCommandsAreOnOnlyWithASelection) {
  test::ViewModelLibrary library;
  const ItemMetadata first = library.add({.url = "https://a.example/first"});
  const ItemMetadata second = library.add({.url = "https://a.example/second"});
  test::runApplicationOnLibrary(library.libraryURL(), [&](KavennaApp& app) {
    LibraryViewModel& viewModel = app.viewModel();
    // Selecting by id needs the loaded items, so the test waits for the load before it touches the
    // selection.
    ASSERT_TRUE(test::waitUntil([&] { return viewModel.hasLoaded(); }));
    viewModel.selectSmartFolder(SmartFolder::all);
    struct Case {
      const char* name;
      // The step that brings the view model into the state of this case. It is run in the loop
      // below, on the state the case before it left behind.
      std::function<void()> choose;
      bool previews;
      bool deletes;
    };
    // The order matters, since each case starts from the one before. Choosing two items counts as
    // a choice because the previous case turned selection mode on, and the last case ends that
    // mode while two items are still chosen, expecting both commands to go off. The preview wants
    // a single selected item, so it stays off with two chosen, while deletion is on.
    const Case cases[] = {
        {"nothing selected", [&] { viewModel.setSelectedItemID(std::nullopt); }, false, false},
        {"an item selected", [&] { viewModel.setSelectedItemID(first.id); }, true, true},
        {"selection mode, nothing chosen",
         [&] {
           viewModel.setSelectedItemID(std::nullopt);
           viewModel.setIsSelecting(true);
         },
         false, false},
        {"selection mode, two chosen",
         [&] { viewModel.setSelectedItemIDs({first.id, second.id}); }, false, true},
        {"selection mode ended", [&] { viewModel.setIsSelecting(false); }, false, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      c.choose();
      // Read straight after the change with no wait, so the actions have to be switched during the
      // view model's change and not at a later turn of the loop.
      EXPECT_EQ(app.get_action_enabled("quick-preview"), c.previews);
      EXPECT_EQ(app.get_action_enabled("delete-selection"), c.deletes);
      for (const char* name :
           {"preferences", "quit", "confirm-capture", "search", "show-capture-waiting"}) {
        EXPECT_TRUE(app.get_action_enabled(name)) << name;
      }
    }
  });
}

// The loaded item `itemID` shown in the main window's item detail, and the detail's section of
// type `Section` once the pane shows one; null if it does not within the wait.
template <typename Section>
Section* shownDetailSection(KavennaApp& app, const std::string& itemID) {
  // The steps have to go in this order: the library is loaded, the main window is shown, the
  // folder is chosen, and then the item. The pointer returned belongs to the detail pane, so
  // callers use it while the item stays shown and never delete it. They also have to check for
  // null before using it.
  LibraryViewModel& viewModel = app.viewModel();
  if (!test::waitUntil([&] { return viewModel.hasLoaded(); })) return nullptr;
  ContentView* content = app.showMainWindow().contentView();
  if (!content) return nullptr;
  viewModel.selectSmartFolder(SmartFolder::all);
  viewModel.setSelectedItemID(itemID);
  Section* found = nullptr;
  // The pane can still be without an item detail after the selection, so this polls instead of
  // looking once. Each turn goes through the sections shown at that moment and keeps the one whose
  // dynamic type fits. The result of the wait is not needed, because `found` stays null when the
  // time runs out.
  test::waitUntil([&] {
    ItemDetailView* pane = content->detailPane().itemDetail();
    if (!pane) return false;
    for (ItemDetailSection* section : pane->sections()) {
      if (auto* typed = dynamic_cast<Section*>(section)) found = typed;
    }
    return found != nullptr;
  });
  return found;
}

TEST(KavennaAppWindows, TheItemDetailsCompareActionOpensTheCompareWindowOnItsItem) {
  test::ViewModelLibrary library;
  // The fixture writes to the library's store before the application starts on the same folder, so
  // the item is there when the view model loads.
  const ItemMetadata item = test::CompareFixtureItems::threeGenerations(library.store());
  test::runApplicationOnLibrary(
      library.libraryURL(), [&](KavennaApp& app) {
        ItemDetailActionsView* actions = shownDetailSection<ItemDetailActionsView>(app, item.id);
        ASSERT_NE(actions, nullptr);
        // The application backs the comparison, so the control is on.
        ASSERT_TRUE(actions->actions()->get_action_enabled("compare"));
        // The action is triggered by name with a string parameter, as the control would do it,
        // without building pointer events.
        actions->actions()->activate_action("compare", Glib::Variant<Glib::ustring>::create(""));
        CompareWindowController& compare = app.compareWindowController();
        // No wait in between: the activation itself has to create the window and set its item.
        // Just the comparison of the images goes on afterwards, and that has the long wait below.
        ASSERT_NE(compare.window(), nullptr);
        EXPECT_EQ(compare.currentItemID(), item.id);
        ASSERT_TRUE(test::waitUntil([&] { return compare.view()->isSettled(); },
                                      std::chrono::seconds(60)));
        EXPECT_TRUE(compare.view()->olderImage());
        EXPECT_TRUE(compare.view()->newerImage());
        // An item the library does not hold opens nothing.
        app.openComparison("no-such-item");
        EXPECT_EQ(compare.currentItemID(), item.id);
      });
}

// A suite of its own: each suite runs in a process of its own, and an application made after
// another in one process meets idle work the first one's item detail left behind.
TEST(KavennaAppBodyTextWindow, TheItemDetailsLinkOpensTheWindowOnTheItemsText) {
  test::ViewModelLibrary library;
  // The text is chosen so that its length can be counted by hand: 10 characters, one line break
  // and 11 characters make the 22 checked at the end. The line break counts as a character.
  const ItemMetadata item = library.add({.url = "https://a.example/article",
                                         .title = "Article",
                                         .bodyText = "First line\nSecond line"});
  test::runApplicationOnLibrary(library.libraryURL(), [&](KavennaApp& app) {
    BasicInformationSection* basics = shownDetailSection<BasicInformationSection>(app, item.id);
    ASSERT_NE(basics, nullptr);
    // The row is waited for separately, since the section can be in the pane before its body-text
    // row is visible.
    ASSERT_TRUE(test::waitUntil([&] { return basics->bodyTextRow().get_visible(); }));
    // The application backs the body-text window, so the link is on.
    ASSERT_TRUE(basics->bodyTextButton().get_sensitive());
    // Emits the button's own signal, so the handlers run at once inside this call and the window
    // can be checked on the next lines.
    g_signal_emit_by_name(basics->bodyTextButton().gobj(), "clicked");
    BodyTextWindowController& bodyText = app.bodyTextWindowController();
    ASSERT_NE(bodyText.window(), nullptr);
    EXPECT_EQ(bodyText.window()->get_application().get(), static_cast<Gtk::Application*>(&app));
    EXPECT_EQ(bodyText.view()->title(), "Article");
    // The count is empty until the text has been read, so it is waited for before it is
    // dereferenced. The title above is there at once.
    ASSERT_TRUE(test::waitUntil([&] { return bodyText.view()->characterCount().has_value(); }));
    EXPECT_EQ(*bodyText.view()->characterCount(), 22);
  });
}

TEST(KavennaAppSocialPreview, TheOpenGraphSectionsPreviewButtonOpensThePreviewOnItsItem) {
  test::ViewModelLibrary library;
  // The attempt is put together by hand, so the item has both the page's sharing data and a saved
  // image. The image is 1300 by 700 pixels, sides that differ, so a mix-up of width and height
  // would show in the size checks below.
  CaptureAttempt attempt = test::succeededAttempt(test::dateAt(1'700'000'000));
  attempt.ogp = OGPMetadata{.ogTitle = "Shared title", .ogImage = "https://a.example/og.png",
                            .twitterCard = "summary"};
  attempt.ogImageData = test::FixtureImage::badgePNG(1300, 700, {30, 90, 150});
  const ItemMetadata item = library.store().ingest("https://a.example/shared", attempt);
  test::runApplicationOnLibrary(
      library.libraryURL(), [&](KavennaApp& app) {
        OpenGraphSection* openGraph = shownDetailSection<OpenGraphSection>(app, item.id);
        ASSERT_NE(openGraph, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return openGraph->get_visible(); }));
        // The application backs the preview, so the button is on.
        ASSERT_TRUE(openGraph->previewButton().get_sensitive());
        g_signal_emit_by_name(openGraph->previewButton().gobj(), "clicked");
        SNSPreviewWindowController& preview = app.socialPreviewWindowController();
        ASSERT_NE(preview.window(), nullptr);
        EXPECT_EQ(preview.currentItemID(), item.id);
        // The image size is read after the analysis has ended, because the view may not know it
        // while it is still working.
        ASSERT_TRUE(test::waitUntil([&] { return !preview.view()->isAnalysing(); },
                                      std::chrono::seconds(30)));
        // The saved image of the item's folder, at its stored size.
        EXPECT_EQ(preview.view()->imagePixelWidth(), 1300);
        EXPECT_EQ(preview.view()->imagePixelHeight(), 700);
        // The window belongs to the application while it is open.
        EXPECT_NE(preview.window()->get_application(), nullptr);
        // An item the library does not hold opens nothing.
        app.openSocialPreview("no-such-item");
        EXPECT_EQ(preview.currentItemID(), item.id);
      });
}

// A suite of its own, so it runs in a process of its own: an application started in a process
// after the compare window test meets that test's leftovers.
TEST(KavennaAppExports, TheItemDetailsExportActionsAskWithTheDesktopsPanels) {
  test::ViewModelLibrary library;
  const ItemMetadata item = test::CompareFixtureItems::threeGenerations(library.store());
  test::runApplicationOnLibrary(
      library.libraryURL(), [&](KavennaApp& app) {
        ItemDetailActionsView* actions = shownDetailSection<ItemDetailActionsView>(app, item.id);
        ASSERT_NE(actions, nullptr);
        // The application backs the exports, so their controls are on.
        ASSERT_TRUE(actions->actions()->get_action_enabled("export-image"));
        ASSERT_TRUE(actions->actions()->get_action_enabled("export-video"));
        // The parameter is the string the export control sends along. The panel has to be up when
        // the call returns, since it is fetched on the next line without a wait.
        actions->actions()->activate_action("export-image",
                                            Glib::Variant<Glib::ustring>::create("0:1"));
        Gtk::FileChooserNative* panel = app.exportPanels().shownPanel();
        ASSERT_NE(panel, nullptr);
        // raw() gives the UTF-8 bytes of the Glib string, which compare directly with the
        // std::string of the lookup.
        EXPECT_EQ(panel->get_title().raw(),
                  KVNLocalization::text("キャプチャ画像（PNG）の保存先を選んでください"));
        EXPECT_EQ(panel->get_action(), Gtk::FileChooser::Action::SAVE);
        EXPECT_TRUE(panel->get_modal());
        // Closing the panel is a refusal: it has to be forgotten by the application, and no export
        // may have been started, which the running count of 0 shows.
        app.exportPanels().close();
        EXPECT_EQ(app.exportPanels().shownPanel(), nullptr);
        EXPECT_EQ(app.exportService().runningCount(), 0u);
      });
}

// A start-up sweeps the folders the settings remember from earlier exports: what an export
// that stopped midway left there a day ago goes, a file written within the day stays.
TEST(KavennaAppExports, StartUpSweepsTheRememberedExportFoldersOfStaleTemporaryFiles) {
  using namespace std::chrono_literals;
  test::TemporaryDirectory exported;
  const std::filesystem::path stale = exported / ".tmp-0F8E3A52-9C1B-4D7E-A6B4-3E2F1D0C9B8A";
  const std::filesystem::path recent = exported / ".tmp-7C6D5E4F-3A2B-4C1D-8E9F-0A1B2C3D4E5F";
  test::writeText(stale, "left by a crash");
  test::writeText(recent, "still being written");
  // One hour past the day the sweep allows, so the file is clearly too old however long the
  // start-up takes. The other file keeps the time it was written just now.
  test::makeOlder(stale, 25h);
  test::runApplication(
      [&](KavennaApp&) {
        EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(stale); }));
        // Looked at after the stale file has gone. Before the sweep both files are there, and the
        // check would prove nothing.
        EXPECT_TRUE(std::filesystem::exists(recent));
      },
      [&](const std::filesystem::path& defaultsFile) {
        // This second callback gets the path of the settings file and fills it ahead of the start,
        // because the sweep reads the remembered folders during start-up. Remembering the folder
        // from inside the first callback would come too late.
        UserDefaults defaults(defaultsFile);
        AppSettings::rememberExportFolder(exported.path(), defaults);
      });
}

TEST(KavennaAppMenus, TheDeleteCommandAsksAndMovesTheSelectedItemToTheTrash) {
  test::ViewModelLibrary library;
  const ItemMetadata kept = library.add({.url = "https://a.example/kept", .title = "Kept"});
  const ItemMetadata doomed = library.add({.url = "https://a.example/doomed", .title = "Doomed"});
  test::runApplicationOnLibrary(
      library.libraryURL(), [&](KavennaApp& app) {
        LibraryViewModel& viewModel = app.viewModel();
        ASSERT_TRUE(test::waitUntil([&] { return viewModel.hasLoaded(); }));
        ContentView* content = app.showMainWindow().contentView();
        ASSERT_NE(content, nullptr);
        // Nothing selected: nothing to ask about, and the command is off.
        EXPECT_FALSE(app.get_action_enabled("delete-selection"));

        viewModel.selectSmartFolder(SmartFolder::all);
        // The item to delete is the second one added and another stays in the library, so the
        // checks below can tell a deletion of the selection from one that takes the wrong item or
        // both.
        viewModel.setSelectedItemID(doomed.id);
        ASSERT_TRUE(app.get_action_enabled("delete-selection"));
        app.activate_action("delete-selection");
        // The dialog is not there when the action returns, so it is waited for, unlike the capture
        // link's question, which the tests below read at once.
        ASSERT_TRUE(test::waitUntil([&] { return content->deleteConfirmation() != nullptr; }));
        Gtk::MessageDialog* dialog = content->deleteConfirmation();
        EXPECT_EQ(dialog->property_text().get_value().raw(),
                  KVNLocalization::text("「%@」を削除しますか？", {"Doomed"}));
        // Asked, nothing is gone yet.
        EXPECT_TRUE(library.store().itemExists(doomed.id));
        // Sends the response the confirming button would send. The pointer is not used after this,
        // because the content view drops its dialog once the answer is handled.
        dialog->response(Gtk::ResponseType::OK);
        // Both conditions are needed: the list has to have shrunk to one item and the edit has to
        // be over. Checking the store and the selection in the middle of the edit could meet a
        // half-finished state.
        ASSERT_TRUE(test::waitUntil(
            [&] { return viewModel.items()->size() == 1 && !viewModel.isEditingLibrary(); }));
        EXPECT_EQ(content->deleteConfirmation(), nullptr);
        EXPECT_FALSE(library.store().itemExists(doomed.id));
        EXPECT_TRUE(library.store().itemExists(kept.id));
        EXPECT_EQ(viewModel.items()->front()->id, kept.id);
        EXPECT_EQ(viewModel.selectedItemID(), std::nullopt);
        // In the Trash, whence the user can bring it back.
        const std::filesystem::path trashed =
            std::filesystem::path(g_get_user_data_dir()) / "Trash" / "files" / doomed.id;
        EXPECT_TRUE(std::filesystem::is_regular_file(trashed / "metadata.json")) << trashed;
      });
}

TEST(KavennaAppMenus, SearchTwiceChangesTheFocusTokenTwice) {
  test::runApplication([](KavennaApp& app) {
    // The command moves the focus token; the main window follows every change.
    std::vector<std::int64_t> seen;
    // Collects the announced values, so the test sees each change and not just the last one. Two
    // requests that were merged into one change would leave a single entry.
    app.viewModel().signalSearchFocusTokenChanged().connect(
        [&](std::int64_t token) { seen.push_back(token); });
    const std::int64_t before = app.viewModel().searchFocusToken();
    app.activate_action("search");
    app.activate_action("search");
    EXPECT_EQ(app.viewModel().searchFocusToken(), before + 2);
    // If the token were 7 before, the two commands announce 8 and then 9. A counter is used where
    // a flag would fail: asking for the search field again while the flag was already set would
    // change nothing, and the window would not move the focus.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{before + 1, before + 2}));
  });
}

TEST(KavennaAppMenus, ConfirmAndCaptureWithoutSelectionOpensTheCaptureWindowEmpty) {
  test::runApplication([](KavennaApp& app) {
    // Made before the command, because the line about opening the window is written while the
    // action runs.
    test::LogRecorder log;
    ASSERT_FALSE(app.viewModel().selectedItem());
    app.activate_action("confirm-capture");
    BrowseCaptureWindowController& controller = app.captureWindowController();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return controller.window()->get_visible(); }));
    // With no item selected there is no page to start from, so the start URL has to be empty and
    // the log says so in words where a URL would otherwise stand.
    EXPECT_FALSE(controller.captureStartURL());
    EXPECT_TRUE(log.contains("確認して取り込み: ウインドウを開きます: (URLなし)"));
    controller.window()->hide();
  });
}

TEST(KavennaAppMenus, SettingsCommandOpensTheSettingsWindow) {
  test::runApplication([](KavennaApp& app) {
    app.activate_action("preferences");
    Gtk::Window* window = app.settingsWindowController().window();
    // The window is created during the action, so the pointer is checked at once; being visible
    // may take some turns of the loop.
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return window->get_visible(); }));
    window->hide();
  });
}

TEST(KavennaAppMenus, EscapeAndControlWCloseTheSettingsWindow) {
  struct Case {
    const char* name;
    guint keyval;
    GdkModifierType modifiers;
  };
  const Case cases[] = {
      {"Escape", GDK_KEY_Escape, GdkModifierType(0)},
      {"Ctrl+W", GDK_KEY_w, GDK_CONTROL_MASK},
  };
  test::runApplication([&](KavennaApp& app) {
    // The second turn opens the window again after the first has closed it, so the loop also shows
    // that a closed settings window can come back. The window is fetched anew each time.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      app.activate_action("preferences");
      Gtk::Window* window = app.settingsWindowController().window();
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(test::waitUntil([&] { return window->get_mapped(); }));
      // Looks up what the window has bound to this key and modifier and triggers it directly. No
      // key event is sent, so the result does not depend on which window has the keyboard focus.
      GtkShortcutAction* action = test::windowShortcutAction(*window, c.keyval, c.modifiers);
      ASSERT_NE(action, nullptr);
      EXPECT_TRUE(gtk_shortcut_action_activate(action, GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                               GTK_WIDGET(window->gobj()), nullptr));
      EXPECT_TRUE(test::waitUntil([&] { return !window->get_visible(); }));
      // Closed like the close button does: hidden, and no longer holding the application.
      EXPECT_EQ(window->get_application(), nullptr);
    }
  });
}

// ---- URL scheme ----

// Answers the confirmation shown now and lets the application act on the answer.
void answer(KavennaApp& app, Gtk::ResponseType response) {
  // Fails if no question is open, but just leaves this helper; the calling test goes on.
  Gtk::MessageDialog* dialog = app.captureLinkConfirmation();
  ASSERT_NE(dialog, nullptr);
  dialog->response(response);
  // Runs the loop for 20 ms so the application can clear the answered question and put up the next
  // waiting one. Callers have to fetch the confirmation again afterwards: it is then the next
  // question or null, and the old pointer must not be used.
  test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
}

// A capture link of exactly `length` characters whose target is an https page.
std::string captureLinkOfLength(size_t length) {
  std::string link = "kvn://capture?url=https%3A%2F%2Fexample.com%2F";
  link.append(length - link.size(), 'a');
  return link;
}

TEST(KavennaAppURLScheme, AcceptsCaptureLinksAndRefusesEverythingElseWithPrivateLogs) {
  struct Case {
    const char* name;
    std::string link;
    // The decoded address the question has to show, or empty when the link has to be refused.
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {"encoded target", "kvn://capture?url=https%3A%2F%2Fexample.com%2F", "https://example.com/"},
      {"unencoded target", "kvn://capture?url=https://example.com/", "https://example.com/"},
      {"letter case of scheme and host, slash path, extra items",
       "KVN://Capture/?from=mail&url=http%3A%2F%2Fexample.org%2Fa%3Fb%3Dc",
       "http://example.org/a?b=c"},
      {"private network target is still offered", "kvn://capture?url=http%3A%2F%2F192.168.1.10%2F",
       "http://192.168.1.10/"},
      {"link of exactly 8,192 characters", captureLinkOfLength(8192),
       "https://example.com/" + std::string(8192 - 46, 'a')},
      {"link of 8,193 characters", captureLinkOfLength(8193), std::nullopt},
      {"other host", "kvn://open?url=https%3A%2F%2Fexample.com%2F", std::nullopt},
      {"other scheme", "https://capture?url=https%3A%2F%2Fexample.com%2F", std::nullopt},
      {"a path", "kvn://capture/now?url=https%3A%2F%2Fexample.com%2F", std::nullopt},
      {"ftp target", "kvn://capture?url=ftp%3A%2F%2Fuser%3Asecret%40example.com%2F", std::nullopt},
      {"javascript target", "kvn://capture?url=javascript%3Aalert(1)", std::nullopt},
      {"file target", "kvn://capture?url=file%3A%2F%2F%2Fetc%2Fpasswd", std::nullopt},
      {"link-local target", "kvn://capture?url=http%3A%2F%2F169.254.169.254%2Fsecret",
       std::nullopt},
      {"malformed percent-encoding", "kvn://capture?url=https%3A%2F%2Fexample.com%2F%ZZsecret",
       std::nullopt},
      {"truncated percent-encoding", "kvn://capture?url=https%3A%2F%2Fexample.com%2Fsecret%",
       std::nullopt},
      {"two url items",
       "kvn://capture?url=https%3A%2F%2Fexample.com%2F&url=https%3A%2F%2Fexample.org%2F",
       std::nullopt},
      {"empty url item", "kvn://capture?url=", std::nullopt},
      {"no query", "kvn://capture", std::nullopt},
      {"not a URL at all", "capture example.com", std::nullopt},
  };
  test::runApplication([&](KavennaApp& app) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A new recorder for each case, so the single line expected below can come just from this
      // link.
      test::LogRecorder log;
      app.openURL(c.link);
      if (c.target) {
        Gtk::MessageDialog* dialog = app.captureLinkConfirmation();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return dialog->get_visible(); }));
        // The whole target is shown, in one piece.
        const std::vector<std::string> texts = test::labelTexts(*dialog);
        // Compares whole label texts, not parts of them, so a target that was shortened or split
        // over two labels fails.
        EXPECT_NE(std::find(texts.begin(), texts.end(), *c.target), texts.end()) << joined(texts);
        // Answered before the next case, because a link that arrives while a question is open is
        // put in the queue and would not be shown.
        answer(app, Gtk::ResponseType::CANCEL);
        EXPECT_EQ(app.captureLinkConfirmation(), nullptr);
        EXPECT_FALSE(log.contains("URLスキームの受信を拒否しました"));
      } else {
        EXPECT_EQ(app.captureLinkConfirmation(), nullptr);
        const std::vector<std::string> lines = log.lines();
        // One refusal writes one line. The check also has to stop here on an empty log, since the
        // first line is read next.
        ASSERT_EQ(lines.size(), 1u);
        // The expected text uses LogPrivacy::url itself, so this comparison alone would still pass
        // if that function let too much through. The three searches below check the result on its
        // own terms.
        EXPECT_EQ(lines[0], "capture: URLスキームの受信を拒否しました: " + LogPrivacy::url(c.link));
        // Never the link whole: neither its query nor anything of the target.
        EXPECT_EQ(lines[0].find("url="), std::string::npos);
        EXPECT_EQ(lines[0].find("secret"), std::string::npos);
        EXPECT_EQ(lines[0].find("example.com"), std::string::npos);
      }
    }
  });
}

TEST(KavennaAppURLScheme, OnlyAConfirmedLinkOpensTheCaptureWindow) {
  test::runApplication([](KavennaApp& app) {
    BrowseCaptureWindowController& controller = app.captureWindowController();
    test::LogRecorder log;
    // The cancelled link comes first, while the capture window has not been opened in this run, so
    // a line about opening it could come just from this link.
    app.openURL("kvn://capture?url=https%3A%2F%2Fexample.com%2Fcancelled");
    answer(app, Gtk::ResponseType::CANCEL);
    EXPECT_FALSE(log.contains("ウインドウを開きます"));
    EXPECT_NE(controller.captureStartURL(), std::optional<std::string>("https://example.com/cancelled"));

    app.openURL("kvn://capture?url=https%3A%2F%2Fexample.com%2Fconfirmed");
    // The start URL is read directly after the answer, so it has to be handed over while the
    // answer is handled. Just the window's becoming visible is waited for.
    answer(app, Gtk::ResponseType::OK);
    EXPECT_EQ(controller.captureStartURL(), std::optional<std::string>("https://example.com/confirmed"));
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return controller.window()->get_visible(); }));
    EXPECT_TRUE(log.contains("確認して取り込み: ウインドウを開きます: https://example.com"));
    // Closing the confirmation without a choice is no confirmation.
    app.openURL("kvn://capture?url=https%3A%2F%2Fexample.com%2Fdismissed");
    // GTK sends this response when a dialog is closed without pressing a button. The capture
    // window has to keep the page confirmed before, which shows that the dismissed link did not
    // replace it.
    answer(app, Gtk::ResponseType::DELETE_EVENT);
    EXPECT_EQ(controller.captureStartURL(), std::optional<std::string>("https://example.com/confirmed"));
    controller.window()->hide();
  });
}

TEST(KavennaAppURLScheme, InternalHostIsAuthorisedOnlyAfterTheUserConfirms) {
  test::runApplication([](KavennaApp& app) {
    BrowseCaptureWindowController& controller = app.captureWindowController();
    // The decoded form of the link below, with port and query. The question has to show them too,
    // because they are part of what the user agrees to.
    const std::string target = "http://192.168.1.10:8080/admin?reboot=1";
    app.openURL("kvn://capture?url=http%3A%2F%2F192.168.1.10%3A8080%2Fadmin%3Freboot%3D1");
    Gtk::MessageDialog* dialog = app.captureLinkConfirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return dialog->get_visible(); }));
    test::saveScreenshotIfAsked(*dialog, "capture-link-confirmation-internal-host");
    const std::string texts = joined(test::labelTexts(*dialog));
    EXPECT_NE(texts.find(target), std::string::npos) << texts;
    EXPECT_NE(texts.find(KVNLocalization::text(
                  "このページはこのコンピュータかローカルネットワーク内のホストにあります。開くと、確認して取り込みのウインドウからこのホストへの接続を許可します。")),
              std::string::npos)
        << texts;
    // Nothing has reached the capture window while the question is open.
    EXPECT_NE(controller.captureStartURL(), std::optional<std::string>(target));
    // The same value is checked before and after this line, so it is the answer that passes the
    // address on and not the arrival of the link.
    answer(app, Gtk::ResponseType::OK);
    EXPECT_EQ(controller.captureStartURL(), std::optional<std::string>(target));
    // A failed EXPECT does not end the callback, so the window may be missing here and is tested
    // first.
    if (controller.window()) controller.window()->hide();
  });
}

// A page of the waiting list may come from a site's sitemap: one on a local host is put before
// the user with the capture link's question and its local-network notice, and only a yes
// authorises it; a public page opens at once.
TEST(KavennaAppURLScheme, ALocalPageOfTheWaitingListOpensOnlyAfterTheQuestion) {
  test::runApplication([](KavennaApp& app) {
    BrowseCaptureWindowController& controller = app.captureWindowController();
    const std::string local = "http://192.168.1.1/cgi-bin/reboot";
    // Cancel has to come before OK. In each turn the start URL is expected to differ from the
    // local page until the answer, and after an OK it would already be that page, so the other
    // order would fail in the second turn.
    for (const Gtk::ResponseType response : {Gtk::ResponseType::CANCEL, Gtk::ResponseType::OK}) {
      // The blank and the line break around the address have to be trimmed. The label check below
      // would accept them around the address, but the exact comparison of the start URL after the
      // loop would not.
      app.viewModel().openWaitingCapture(" " + local + "\n");
      Gtk::MessageDialog* dialog = app.captureLinkConfirmation();
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(test::waitUntil([&] { return dialog->get_visible(); }));
      test::saveScreenshotIfAsked(*dialog, "waiting-page-confirmation-local-host");
      EXPECT_EQ(dialog->property_text().get_value().raw(),
                KVNLocalization::text("このページを開きますか？"));
      const std::string texts = joined(test::labelTexts(*dialog));
      EXPECT_NE(texts.find(local), std::string::npos) << texts;
      EXPECT_NE(texts.find(KVNLocalization::text(
                    "このページはこのコンピュータかローカルネットワーク内のホストにあります。開くと、確認して取り込みのウインドウからこのホストへの接続を許可します。")),
                std::string::npos)
          << texts;
      // Cancel is the default for a local host, so pressing Enter without reading does not open
      // the page.
      EXPECT_EQ(dialog->get_default_widget(), dialog->get_widget_for_response(Gtk::ResponseType::CANCEL));
      EXPECT_NE(controller.captureStartURL(), std::optional<std::string>(local));
      answer(app, response);
    }
    EXPECT_EQ(controller.captureStartURL(), std::optional<std::string>(local));
    // Both answers, the refusal and the consent, have to take the page off the list of those
    // waiting for a question.
    EXPECT_TRUE(app.waitingLocalPages().empty());

    // A public page takes the other way: no question is put up and the capture window has the page
    // as soon as the call returns.
    app.viewModel().openWaitingCapture("https://example.com/waiting");
    EXPECT_EQ(app.captureLinkConfirmation(), nullptr);
    EXPECT_EQ(controller.captureStartURL(), std::optional<std::string>("https://example.com/waiting"));
    if (controller.window()) controller.window()->hide();
  });
}

TEST(KavennaAppURLScheme, PublicHostHasNoLocalNetworkNotice) {
  test::runApplication([](KavennaApp& app) {
    app.openURL("kvn://capture?url=https%3A%2F%2Fexample.com%2F");
    Gtk::MessageDialog* dialog = app.captureLinkConfirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return dialog->get_visible(); }));
    test::saveScreenshotIfAsked(*dialog, "capture-link-confirmation");
    const std::string texts = joined(test::labelTexts(*dialog));
    // The counterpart of the two checks that look for this notice. The text has to stay the same
    // as in those tests and in the application, because a text that no longer exists would be
    // absent here for the wrong reason.
    EXPECT_EQ(texts.find(KVNLocalization::text(
                  "このページはこのコンピュータかローカルネットワーク内のホストにあります。開くと、確認して取り込みのウインドウからこのホストへの接続を許可します。")),
              std::string::npos)
        << texts;
    answer(app, Gtk::ResponseType::CANCEL);
  });
}

TEST(KavennaAppURLScheme, TheDefaultAndTheRiskyChoiceLookDifferent) {
  struct Case {
    const char* name;
    const char* link;
    Gtk::ResponseType defaultResponse;
    // The style classes among "suggested-action" and "destructive-action" of each button.
    std::vector<std::string> openClasses;
    std::vector<std::string> cancelClasses;
  };
  // The two rows differ in each column, so neither look can be hard-wired. Opening a public page
  // is the suggested default; for a local host the suggestion moves to cancelling, and opening is
  // marked as destructive.
  const Case cases[] = {
      {"public host: opening is the suggested default",
       "kvn://capture?url=https%3A%2F%2Fexample.com%2F", Gtk::ResponseType::OK,
       {"suggested-action"}, {}},
      {"local network: cancelling is the default, opening is risky",
       "kvn://capture?url=http%3A%2F%2F192.168.1.10%2F", Gtk::ResponseType::CANCEL,
       {"destructive-action"}, {"suggested-action"}},
  };
  // Picks out just the two classes that matter here and ignores the others GTK puts on a button.
  // The result follows the order of this list, so a button wrongly given both looks gives two
  // entries and fails the comparison.
  const auto looks = [](Gtk::Widget* button) {
    std::vector<std::string> classes;
    for (const char* look : {"suggested-action", "destructive-action"}) {
      if (button && button->has_css_class(look)) classes.emplace_back(look);
    }
    return classes;
  };
  test::runApplication([&](KavennaApp& app) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      app.openURL(c.link);
      Gtk::MessageDialog* dialog = app.captureLinkConfirmation();
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(test::waitUntil([&] { return dialog->get_visible(); }));
      Gtk::Widget* open = dialog->get_widget_for_response(Gtk::ResponseType::OK);
      Gtk::Widget* cancel = dialog->get_widget_for_response(Gtk::ResponseType::CANCEL);
      ASSERT_NE(open, nullptr);
      ASSERT_NE(cancel, nullptr);
      // The default is checked apart from the style classes, since the look of a button and its
      // reaction to Enter are set independently.
      EXPECT_EQ(dialog->get_default_widget(), dialog->get_widget_for_response(c.defaultResponse));
      EXPECT_EQ(looks(open), c.openClasses);
      EXPECT_EQ(looks(cancel), c.cancelClasses);
      answer(app, Gtk::ResponseType::CANCEL);
    }
  });
}

TEST(KavennaAppURLScheme, LinksArrivingDuringAConfirmationWaitTheirTurn) {
  test::runApplication([](KavennaApp& app) {
    // The first link is shown at once and so is not in the queue. The second waits, held as its
    // decoded target and not as the link it came in.
    app.openURL("kvn://capture?url=https%3A%2F%2Fexample.com%2Ffirst");
    app.openURL("kvn://capture?url=https%3A%2F%2Fexample.com%2Fsecond");
    app.openURL("kvn://other");  // refused, never queued
    EXPECT_EQ(app.waitingCaptureLinks(),
              (std::deque<std::string>{"https://example.com/second"}));
    // First in, first out: answering the first question brings up the second, and after the second
    // nothing is left. Cancelling one link does not discard those behind it.
    for (const char* target : {"https://example.com/first", "https://example.com/second"}) {
      SCOPED_TRACE(target);
      Gtk::MessageDialog* dialog = app.captureLinkConfirmation();
      ASSERT_NE(dialog, nullptr);
      const std::vector<std::string> texts = test::labelTexts(*dialog);
      EXPECT_NE(std::find(texts.begin(), texts.end(), target), texts.end()) << joined(texts);
      answer(app, Gtk::ResponseType::CANCEL);
    }
    EXPECT_EQ(app.captureLinkConfirmation(), nullptr);
    EXPECT_TRUE(app.waitingCaptureLinks().empty());
  });
}

TEST(KavennaAppURLScheme, AFullQueueRefusesFurtherLinksWithAPrivateLogLine) {
  // These two belong together: `target` is the decoded form of `link` for the same number. The
  // word "secret" sits in the path so that the log check below can look for it.
  const auto link = [](std::size_t number) {
    return "kvn://capture?url=https%3A%2F%2Fexample.com%2Fsecret-" + std::to_string(number);
  };
  const auto target = [](std::size_t number) {
    return "https://example.com/secret-" + std::to_string(number);
  };
  const std::size_t limit = KavennaApp::maximumWaitingCaptureLinks;
  test::runApplication([&](KavennaApp& app) {
    test::LogRecorder log;
    // One link is shown, `limit` wait, and the three after them find the queue full.
    for (std::size_t number = 0; number < limit + 4; ++number) app.openURL(link(number));
    std::deque<std::string> expected;
    for (std::size_t number = 1; number <= limit; ++number) expected.push_back(target(number));
    EXPECT_EQ(app.waitingCaptureLinks(), expected);

    std::vector<std::string> refusals;
    // Other lines may be logged along the way, so just those about a discarded link are kept.
    for (const std::string& line : log.lines()) {
      if (line.find("破棄しました") != std::string::npos) refusals.push_back(line);
    }
    ASSERT_EQ(refusals.size(), 3u) << joined(log.lines());
    for (const std::string& line : refusals) {
      // The private form leaves out the path, so target(0) stands for the refused targets as well,
      // although those have other numbers. It is made from the decoded target here, while a
      // refused link is logged in the form of the link itself.
      EXPECT_EQ(line, "capture: URLスキームの取り込み依頼を破棄しました（確認待ちが上限の " +
                          std::to_string(limit) + " 件です）: " + LogPrivacy::url(target(0)));
      EXPECT_EQ(line.find("secret"), std::string::npos);
    }

    // Answering one question makes room for one more link.
    answer(app, Gtk::ResponseType::CANCEL);
    app.openURL(link(100));
    EXPECT_EQ(app.waitingCaptureLinks().back(), target(100));
    EXPECT_EQ(app.waitingCaptureLinks().size(), limit);
    while (app.captureLinkConfirmation()) answer(app, Gtk::ResponseType::CANCEL);
    EXPECT_TRUE(app.waitingCaptureLinks().empty());
  });
}

TEST(KavennaAppURLScheme, OpenedFilesReachTheURLOpeningActionWithTheMainWindow) {
  test::runApplication([](KavennaApp& app) {
    test::LogRecorder log;
    // The way in when the desktop passes a link to the application as a file to open. It ends in
    // the same question as openURL, but has to be waited for.
    app.open(Gio::File::create_for_uri("kvn://capture?url=https%3A%2F%2Fexample.com%2Fopened"));
    ASSERT_TRUE(test::waitUntil([&] { return app.captureLinkConfirmation() != nullptr; }));
    EXPECT_NE(app.mainWindow(), nullptr);
    const std::vector<std::string> texts = test::labelTexts(*app.captureLinkConfirmation());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "https://example.com/opened"), texts.end())
        << joined(texts);
    answer(app, Gtk::ResponseType::CANCEL);

    // An ordinary file path goes the same way and has to end as a refused link with its log line,
    // not as a question and not in silence.
    app.open(Gio::File::create_for_path("/tmp/not-a-link.txt"));
    EXPECT_TRUE(test::waitUntil([&] { return log.contains("URLスキームの受信を拒否しました"); }));
    EXPECT_EQ(app.captureLinkConfirmation(), nullptr);
  });
}

// ---- View model ----

TEST(LibraryViewModel, ConfirmedCaptureTrimsTheURLAndIgnoresEmptyText) {
  test::runApplication([](KavennaApp& app) {
    BrowseCaptureWindowController& controller = app.captureWindowController();
    app.viewModel().openConfirmedCapture(" \n\u3000https://example.com/trimmed\t ");
    EXPECT_EQ(controller.captureStartURL(), std::optional<std::string>("https://example.com/trimmed"));
    // Made after the first opening, whose log line would otherwise be found by the check below.
    test::LogRecorder log;
    app.viewModel().openConfirmedCapture(" \n\t\u3000 ");
    EXPECT_FALSE(log.contains("ウインドウを開きます"));
    // Text of nothing but white space is ignored completely, so the page of the earlier call
    // stays.
    EXPECT_EQ(controller.captureStartURL(), std::optional<std::string>("https://example.com/trimmed"));
    if (controller.window()) controller.window()->hide();
  });
}

TEST(LibraryViewModel, RefusedWritesAnnounceTheReadOnlyMessageEachTime) {
  // No display is opened here: the view model only announces, it builds no dialog.
  test::TemporaryDirectory folder;
  UserDefaults defaults(folder / "defaults.json");
  // Points the library into the temporary folder before the view model is made, which keeps the
  // test away from any library configured elsewhere.
  AppSettings::setLibraryLocationPath(folder / "MyLibrary.library", defaults);
  LibraryViewModel model({.defaults = defaults});
  std::vector<std::string> announced;
  model.signalReadOnlyAlertRequested().connect(
      [&](const std::string& message) { announced.push_back(message); });
  EXPECT_TRUE(model.ensureWritableForIngest());
  EXPECT_TRUE(announced.empty());

  model.enterReadOnlyMode("copied elsewhere");
  EXPECT_FALSE(model.ensureWritableForIngest());
  EXPECT_FALSE(model.ensureWritableForIngest());
  // Two refusals give two announcements with the message unchanged. An equally exact count shows
  // that entering read-only mode announces nothing by itself.
  EXPECT_EQ(announced, (std::vector<std::string>{"copied elsewhere", "copied elsewhere"}));
}

// The whole road of a library copy in the running application: the settings window's copy makes
// the application's view model read-only, and the next capture request shows the application's
// read-only alert instead of the capture window.
TEST(KavennaAppServices, LibraryCopyInTheSettingsWindowMakesCapturesShowTheReadOnlyAlert) {
  test::runApplication([](KavennaApp& app) {
    test::TemporaryDirectory folder;
    // Set before the settings window is opened, so the section shows the old location when it is
    // built.
    AppSettings::setLibraryLocationPath((folder / "old" / "MyLibrary.library").string(),
                                        app.defaults());
    app.activate_action("preferences");
    SettingsView* view = app.settingsWindowController().view();
    ASSERT_NE(view, nullptr);
    LibraryLocationSection& section = view->libraryLocationSection();
    // Stands in for the two dialogs: the first answers at once with the new folder, the second
    // with yes. No window appears, and the section goes on as if the user had chosen.
    section.setDialogs({[&](Gtk::Widget&, auto answer) { answer(folder / "new"); },
                        [](Gtk::Widget&, bool, auto answer) { answer(true); }});
    // Replaces the copying itself. It just makes the target folder and reports a finished copy,
    // which is what the section needs to switch the application to read-only mode.
    section.setRelocation([](const std::filesystem::path&, const std::filesystem::path& target) {
      std::filesystem::create_directories(target);
      return LibraryRelocationService::Outcome::copied(target);
    });
    section.changeLocation();
    ASSERT_TRUE(test::waitUntil([&] { return app.viewModel().isReadOnly(); }, std::chrono::seconds(10)));
    // Read-only mode can begin before the section has finished its work, so the window is hidden
    // after that.
    test::waitUntil([&] { return !section.working(); });
    app.settingsWindowController().window()->hide();

    test::LogRecorder log;
    app.activate_action("confirm-capture");
    Gtk::MessageDialog* alert = app.readOnlyAlertPresenter().alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return alert->get_visible(); }));
    const std::vector<std::string> texts = test::labelTexts(*alert);
    EXPECT_NE(std::find(texts.begin(), texts.end(), *app.viewModel().readOnlyMessage()),
              texts.end())
        << joined(texts);
    // The capture window is created when it is first opened, so a null pointer proves that the
    // request was stopped before that point.
    EXPECT_EQ(app.captureWindowController().window(), nullptr);
    EXPECT_FALSE(log.contains("ウインドウを開きます"));
    alert->response(Gtk::ResponseType::OK);
    EXPECT_FALSE(alert->get_visible());
  });
}

// The windows show the services the application was made with, never process-wide ones: the
// banner runs the application's update check and the settings window writes the application's
// settings store, leaving the process's standard store as it was.
TEST(KavennaAppServices, WindowsShowTheServicesTheApplicationWasMadeWith) {
  // Taken before the application starts and compared after it has ended. An unset value counts
  // too: empty has to stay empty.
  const std::optional<std::int64_t> standardBefore =
      UserDefaults::standard().integer(AppSettings::maxGenerationsPerItemKey);
  test::runApplication([&](KavennaApp& app) {
    MainWindow* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    // Compares addresses, because an equal but separate update manager would pass a comparison of
    // values.
    EXPECT_EQ(&window->updateBanner().access(), &app.updateManager());
    // The test feed cannot be reached, so no real update server is asked.
    EXPECT_EQ(app.updateManager().feedURL(), test::unreachableFeedURL);

    app.activate_action("preferences");
    SettingsView* view = app.settingsWindowController().view();
    ASSERT_NE(view, nullptr);
    view->generationsPicker().choose(30);
    EXPECT_EQ(app.defaults().integer(AppSettings::maxGenerationsPerItemKey), 30);
    app.settingsWindowController().window()->hide();
  });
  EXPECT_EQ(UserDefaults::standard().integer(AppSettings::maxGenerationsPerItemKey),
            standardBefore);
}

// A settings file that did not load is reported at start-up, once: where it was kept, or that
// nothing will be saved when it could not be moved.
TEST(KavennaAppSettingsFile, ProblemMessageSaysWhereTheFileWasKeptOrThatNothingIsSaved) {
  struct Case {
    const char* name;
    const char* content;  // null for no file
    bool moveFails;
    bool reported;
    // Whether the message names the place the unreadable file was moved to. It can be true just
    // for a reported problem whose move succeeded.
    bool mentionsAside;
  };
  const Case cases[] = {
      {"no file", nullptr, false, false, false},
      {"a readable file", "{}", false, false, false},
      {"a corrupt file kept aside", "{ not json", false, true, true},
      {"a corrupt file that could not be moved", "{ not json", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory folder;
    const auto file = folder / "defaults.json";
    // Written before the store is made below, because the store reads its file and moves a broken
    // one aside when it is constructed.
    if (c.content) test::writeText(file, c.content);
    // With 1 the attempt to move the file aside fails, with 0 nothing is made to fail.
    test::FaultInjectingFileManager files(c.moveFails ? 1 : 0);
    UserDefaults defaults(file, files);
    const std::optional<std::string> message = KavennaApp::settingsFileProblemMessage(defaults);
    ASSERT_EQ(message.has_value(), c.reported);
    // The cases without a message end here. Past this line there is a load problem, so it can be
    // dereferenced.
    if (!message) continue;
    EXPECT_NE(message->find(file.string()), std::string::npos) << *message;
    const auto& aside = defaults.loadProblem()->keptAside;
    EXPECT_EQ(aside.has_value(), c.mentionsAside);
    if (aside) EXPECT_NE(message->find(aside->string()), std::string::npos) << *message;
    // Holds the message to the marker in the name of the moved file. When the move failed, the
    // text must not speak of such a file, since the user would look for it in vain.
    EXPECT_EQ(message->find(".unreadable-") != std::string::npos, c.mentionsAside) << *message;
  }
}

TEST(KavennaAppSettingsFile, ACorruptSettingsFileIsReportedOnceAtStartUp) {
  test::runApplication(
      [](KavennaApp& app) {
        // The alert comes up some time after the start, so the pointer is waited for and then kept
        // for the comparison at the end.
        ASSERT_TRUE(test::waitUntil([&] { return app.settingsFileAlert() != nullptr; }));
        Gtk::MessageDialog* alert = app.settingsFileAlert();
        EXPECT_TRUE(alert->get_visible());
        EXPECT_EQ(alert->property_secondary_text().get_value().raw(),
                  KavennaApp::settingsFileProblemMessage(app.defaults()));
        alert->response(Gtk::ResponseType::OK);
        EXPECT_FALSE(alert->get_visible());
        // The main window coming on screen again asks for the start-up alerts again; this one
        // is not shown a second time.
        app.mainWindow()->set_visible(false);
        // Hiding and showing the window repeats the moment at which the start-up alerts are asked
        // for.
        app.showMainWindow();
        // That something does not happen cannot be waited for by a condition, so the loop gets 50
        // ms in which a second alert would appear.
        test::runFor(std::chrono::milliseconds(50));
        // The answered dialog is kept and merely hidden, so the pointer being unchanged shows that
        // no new one was made, and the next line that the old one did not come back.
        EXPECT_EQ(app.settingsFileAlert(), alert);
        EXPECT_FALSE(alert->get_visible());
      },
      [](const std::filesystem::path& file) { test::writeText(file, "{ not json"); });
}

}  // namespace
}  // namespace kvn
