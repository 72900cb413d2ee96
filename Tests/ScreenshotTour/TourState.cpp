#include "TourState.hpp"

#include <gtkmm/adjustment.h>
#include <gtkmm/notebook.h>

#include "KVNCore/Library/SmartFolder.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/LibrarySearchBar.hpp"
#include "KavennaApp/MainWindow/LibrarySidebar.hpp"
#include "KavennaApp/MainWindow/TagRenamePrompt.hpp"
#include "KavennaApp/Settings/SettingsView.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "Support/MainLoop.hpp"

namespace kvn::tour {

namespace {

// The main window as the application shows it at start-up, once its library has loaded.
TourState::Shot mainWindow(KavennaApp& app) {
  MainWindow& window = app.showMainWindow();
  test::waitUntil([&] { return app.viewModel().hasLoaded(); });
  return {.window = &window};
}

// The main window's root view after the library has loaded and the pane's scope was set back
// to the start-up scope (no tag filter, no search, nothing selected); null without one.
ContentView* startingContent(KavennaApp& app) {
  MainWindow& window = app.showMainWindow();
  LibraryViewModel& viewModel = app.viewModel();
  test::waitUntil([&] { return viewModel.hasLoaded() && !viewModel.isReloading(); });
  viewModel.setSearchText("");
  viewModel.clearTagFilter();
  viewModel.selectSmartFolder(SmartFolder::all);
  viewModel.setSelectedItemID(std::nullopt);
  return window.contentView();
}

// The first tag of the sidebar, in its order; empty when the library has none.
std::string firstTag(ContentView& content) {
  const auto names = content.sidebar().tagRowNames();
  return names.empty() ? std::string() : names.front();
}

// A click on the first tag narrows the list and highlights the tag's row; the first item of the
// narrowed list is selected, so the detail pane shows an item.
TourState::Shot tagFilter(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content || firstTag(*content).empty()) return {};
  content->sidebar().activateTag(firstTag(*content), false);
  const auto displayed = app.viewModel().displayedItems();
  if (displayed && !displayed->empty()) app.viewModel().setSelectedItemID(displayed->front()->id);
  return {.window = &app.showMainWindow()};
}

// A submitted search narrows the list.
TourState::Shot search(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  content->searchBar().field().set_text("redesigned");
  g_signal_emit_by_name(content->searchBar().searchButton().gobj(), "clicked");
  return {.window = &app.showMainWindow()};
}

// The site overview's scope (its pane comes with the site cards; here the list of sites).
TourState::Shot sites(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  app.viewModel().selectSitesOverview();
  return {.window = &app.showMainWindow()};
}

// The rename prompt of the first tag, as its context menu opens it.
TourState::Shot tagRename(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content || firstTag(*content).empty()) return {};
  LibrarySidebar& sidebar = content->sidebar();
  sidebar.activate_action("sidebar.rename-tag",
                          Glib::Variant<Glib::ustring>::create(firstTag(*content)));
  if (!test::waitUntil([&] { return sidebar.renamePrompt() != nullptr; })) return {};
  return {.window = &sidebar.renamePrompt()->dialog()};
}

// Closes the rename prompt of the previous state, unanswered.
void closeRenamePrompt(KavennaApp& app) {
  ContentView* content = app.showMainWindow().contentView();
  if (content && content->sidebar().renamePrompt())
    content->sidebar().renamePrompt()->answer(false);
}

// A tab of the settings window, opened through the application's preferences action as its
// menu item and shortcut open it, scrolled to its top.
TourState::Shot settingsTab(KavennaApp& app, SettingsView::Tab tab) {
  closeRenamePrompt(app);
  app.activate_action("preferences");
  SettingsWindowController& settings = app.settingsWindowController();
  SettingsView* view = settings.view();
  if (!view) return {};
  view->showTab(tab);
  Gtk::Notebook& notebook = view->notebook();
  auto* page =
      dynamic_cast<Gtk::ScrolledWindow*>(notebook.get_nth_page(notebook.get_current_page()));
  if (page) page->get_vadjustment()->set_value(page->get_vadjustment()->get_lower());
  return {.window = settings.window(), .pagedScroller = page};
}

}  // namespace

const std::vector<TourState>& TourState::all() {
  static const std::vector<TourState> states = {
      {"main", mainWindow},
      {"main-tag-filter", tagFilter},
      {"main-search", search},
      {"main-sites", sites},
      {"main-tag-rename", tagRename},
      {"settings-general",
       [](KavennaApp& app) { return settingsTab(app, SettingsView::Tab::general); }},
      {"settings-capture",
       [](KavennaApp& app) { return settingsTab(app, SettingsView::Tab::capture); }},
      {"settings-advanced",
       [](KavennaApp& app) { return settingsTab(app, SettingsView::Tab::advanced); }},
      {"settings-data", [](KavennaApp& app) { return settingsTab(app, SettingsView::Tab::data); }},
  };
  return states;
}

}  // namespace kvn::tour
