/*
 * Puts the bulk registration sheet and the two reminder sheets into the states the tour
 * photographs. Each row calls registration() or scheduleSheet(), which replaces the one scene,
 * fills a fresh library, opens the view model on it, presents the sheet and drives it through the
 * sheet's own methods. The caller does not own the returned window: it goes when the next row
 * builds its scene, so its picture has to be taken before that.
 */
#include "ScheduleTourStates.hpp"

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "KVNCore/Sites/SiteMetadata.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Schedules/SelectionScheduleSheet.hpp"
#include "KavennaApp/Schedules/SiteRegistrationSheet.hpp"
#include "KavennaApp/Schedules/SiteScheduleSheet.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/MainLoop.hpp"
#include "Support/ScriptedHTTPServer.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn::tour {

namespace {

// A sheet over the application's main window on a library of its own, so what the sheet
// registers or sets stays out of the application's library and the later states. It goes with
// the next such sheet, or when the application shuts down.
struct SheetScene {
  // Members go in reverse order of declaration: the sheet first, then the server, the view model
  // and the library. The sheet is built on a reference to the view model, so it has to stay below
  // it.
  test::ViewModelLibrary library;
  std::unique_ptr<LibraryViewModel> viewModel;
  // Serves a sitemap that never answers, for a search in progress, or one that lists local
  // pages.
  std::unique_ptr<test::ScriptedHTTPServer> server;
  std::unique_ptr<Gtk::Window> sheet;
};

std::unique_ptr<SheetScene>& sheetScene() {
  static std::unique_ptr<SheetScene> scene;
  return scene;
}

SheetScene& newScene(KavennaApp& app) {
  // newScene() runs for each sheet state, nine times when all rows are entered; the flag keeps the
  // shutdown handler to a single connection.
  static bool cleanupConnected = false;
  if (!cleanupConnected) {
    cleanupConnected = true;
    app.signal_shutdown().connect([] { sheetScene().reset(); });
  }
  // The old sheet and its library are gone before the new scene is built; assigning alone would
  // construct the second while the first still existed.
  sheetScene().reset();
  sheetScene() = std::make_unique<SheetScene>();
  SheetScene& scene = *sheetScene();
  scene.library.now = test::FixtureLibrary::wholeSecondsNow();
  return scene;
}

enum class Registration { empty, pasted, searching, localPages, registered };

TourState::Shot registration(KavennaApp& app, Registration shown) {
  MainWindow& window = app.showMainWindow();
  SheetScene& scene = newScene(app);
  scene.library.add({.url = "https://www.example.com/already", .captureWaitingAt = scene.library.now});
  scene.viewModel = scene.library.open();
  GuardedConnectionPolicy policy;
  if (shown == Registration::searching || shown == Registration::localPages) {
    scene.server = std::make_unique<test::ScriptedHTTPServer>();
    test::ScriptedHTTPServer::Response sitemap;
    if (shown == Registration::searching) {
      sitemap.neverAnswer = true;
    } else {
      sitemap.body =
          "<?xml version=\"1.0\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
      for (const char* page : {"https://www.example.com/", "https://www.example.com/products/1",
                               "http://192.168.1.1/admin", "https://www.example.com/products/2",
                               "http://localhost:8080/", "https://www.example.com/news"}) {
        sitemap.body += fmt::format("<url><loc>{}</loc></url>", page);
      }
      sitemap.body += "</urlset>\n";
    }
    scene.server->route("/sitemap.xml", sitemap);
    const int port = scene.server->port();
    policy = GuardedConnectionPolicy{
        .admitsLoopback = true,
        .pinnedAddresses = {fmt::format("www.example.com:{}:127.0.0.1", port),
                            "www.example.com:443:127.0.0.1"}};
    // The typed domain carries no port, so the saved site's sitemap address is what leads the
    // search to the scripted server. It has to be stored before fetch() runs.
    scene.viewModel->siteStore().saveSite(SiteMetadata(
        "www.example.com", fmt::format("http://www.example.com:{}/sitemap.xml", port)));
  }
  auto sheet = std::make_unique<SiteRegistrationSheet>(&window, *scene.viewModel, [] {}, policy);
  // Taken before the move: the scene then owns the sheet, and the reference stays good because the
  // object itself does not move.
  SiteRegistrationSheet& shownSheet = *sheet;
  scene.sheet = std::move(sheet);
  shownSheet.present();
  switch (shown) {
    case Registration::empty:
      break;
    case Registration::searching:
      shownSheet.domainField().set_text("www.example.com");
      // No wait here: the sitemap is never answered, so the sheet is still searching when the
      // picture is taken.
      shownSheet.fetch();
      break;
    case Registration::localPages:
      shownSheet.domainField().set_text("www.example.com");
      shownSheet.fetch();
      test::waitUntil([&] { return !shownSheet.isLoading(); }, std::chrono::seconds(60));
      break;
    case Registration::pasted:
    case Registration::registered: {
      shownSheet.setMode(SiteRegistrationSheet::InputMode::paste);
      // Besides the twelve numbered pages, the text holds a heading line, an address without a
      // scheme, an ftp address and one the library already has, with CRLF line ends throughout.
      std::string pasted = "# 製品ページ\r\n";
      for (int page = 1; page <= 12; ++page) {
        pasted += fmt::format("https://www.example.com/products/{}\r\n", page);
      }
      pasted += "www.example.com/news\r\nftp://files.example.com/\r\nhttps://www.example.com/already\r\n";
      shownSheet.pasteEditor().setText(pasted);
      shownSheet.parsePasted();
      shownSheet.candidates().setSelected(2, false);
      if (shown == Registration::registered) {
        shownSheet.registerSelected();
        test::waitUntil([&] { return !shownSheet.isRegistering(); });
      }
      break;
    }
  }
  return {.window = &shownSheet};
}

enum class ScheduleSheetKind { selection, site };

TourState::Shot scheduleSheet(KavennaApp& app, ScheduleSheetKind kind, bool filled) {
  MainWindow& window = app.showMainWindow();
  SheetScene& scene = newScene(app);
  std::set<std::string> chosen;
  for (int page = 1; page <= 3; ++page) {
    // The three pages share one host, so the selection sheet and the site sheet cover the same
    // items.
    chosen.insert(
        scene.library.add({.url = fmt::format("https://shop.example.com/items/{}", page)}).id);
  }
  scene.viewModel = scene.library.open();
  scene.viewModel->setSelectedItemIDs(chosen);
  std::unique_ptr<ScheduleSheet> sheet;
  if (kind == ScheduleSheetKind::selection) {
    sheet = std::make_unique<SelectionScheduleSheet>(&window, *scene.viewModel, [] {});
  } else {
    sheet = std::make_unique<SiteScheduleSheet>(&window, *scene.viewModel, "shop.example.com",
                                                [] {});
  }
  ScheduleSheet& shownSheet = *sheet;
  scene.sheet = std::move(sheet);
  shownSheet.present();
  if (filled) {
    SchedulePresetEditor& editor = shownSheet.editor();
    // The numbers are positions in the lists, counted from zero, not values: 14 is the fifteenth
    // day entry and 18 the nineteenth hour entry. Kind 1 goes with the weekly row and 2 with the
    // monthly row; the weekday and the day are set for both.
    editor.kindPicker().set_selected(kind == ScheduleSheetKind::selection ? 1 : 2);
    editor.weekdayPicker().set_selected(1);
    editor.dayPicker().set_selected(14);
    editor.hourPicker().set_selected(18);
    editor.minutePicker().set_selected(6);
  }
  return {.window = &shownSheet};
}

}  // namespace

std::vector<TourState> scheduleTourStates() {
  return {
      {"registration-sheet", [](KavennaApp& app) { return registration(app, Registration::empty); }},
      {"registration-sheet-pasted",
       [](KavennaApp& app) { return registration(app, Registration::pasted); }},
      {"registration-sheet-searching",
       [](KavennaApp& app) { return registration(app, Registration::searching); }},
      {"registration-sheet-local-pages",
       [](KavennaApp& app) { return registration(app, Registration::localPages); }},
      {"registration-sheet-registered",
       [](KavennaApp& app) { return registration(app, Registration::registered); }},
      {"selection-reminder-sheet",
       [](KavennaApp& app) { return scheduleSheet(app, ScheduleSheetKind::selection, false); }},
      {"selection-reminder-sheet-weekly",
       [](KavennaApp& app) { return scheduleSheet(app, ScheduleSheetKind::selection, true); }},
      {"site-reminder-sheet",
       [](KavennaApp& app) { return scheduleSheet(app, ScheduleSheetKind::site, false); }},
      {"site-reminder-sheet-monthly",
       [](KavennaApp& app) { return scheduleSheet(app, ScheduleSheetKind::site, true); }},
  };
}

}  // namespace kvn::tour
