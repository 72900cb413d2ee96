#include "TourState.hpp"

#include <gtkmm/adjustment.h>
#include <gtkmm/notebook.h>

#include "KavennaApp/Settings/SettingsView.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"

namespace kvn::tour {

namespace {

// The main window as the application shows it at start-up.
TourState::Shot mainWindow(KavennaApp& app) { return {.window = &app.showMainWindow()}; }

// A tab of the settings window, opened through the application's preferences action as its
// menu item and shortcut open it, scrolled to its top.
TourState::Shot settingsTab(KavennaApp& app, SettingsView::Tab tab) {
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
