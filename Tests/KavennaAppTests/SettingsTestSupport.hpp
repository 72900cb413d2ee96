#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Services/CaptureSettingsStore.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Settings/SettingsView.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn::test {

// Opens GTK and gtkmm once per test program.
inline void initGtkOnce() {
  static const bool initialized = [] {
    gtk_init();
    Gtk::init_gtkmm_internals();
    return true;
  }();
  (void)initialized;
}

// Presses Return in an entry: emits "activate" on the text widget inside it, as the key binding
// of Return does, which the entry passes on as its own "activate".
inline void pressReturn(Gtk::Entry& entry) {
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(entry.gobj())); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_TEXT(child)) {
      g_signal_emit_by_name(child, "activate");
      return;
    }
  }
  ADD_FAILURE() << "the entry has no text widget";
}

// A settings view on a user-defaults store of its own, in a presented window, and the
// application's capture settings on the same store, with the values it announced. The window is
// hidden before it is destroyed, so the sections commit and disconnect while they are whole.
class SettingsViewFixture : public ::testing::Test {
 protected:
  TemporaryDirectory folder;
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<CaptureSettingsStore> captureSettings;
  std::vector<CaptureSettings> announced;
  std::shared_ptr<NotificationManager> notifications;
  std::unique_ptr<Gtk::Window> window;
  SettingsView* view = nullptr;

  void SetUp() override {
    initGtkOnce();
    defaults = std::make_unique<UserDefaults>(folder / "defaults.json");
    prepareDefaults(*defaults);
    captureSettings = std::make_unique<CaptureSettingsStore>(*defaults);
    captureSettings->signalChanged().connect(
        [this](const CaptureSettings& settings) { announced.push_back(settings); });
    openWindow();
  }

  void TearDown() override {
    closeWindow();
    captureSettings.reset();
  }

  // Stores what a test needs before the window opens.
  virtual void prepareDefaults(UserDefaults&) {}

  void openWindow() {
    notifications = NotificationManager::create(*defaults, {});
    window = std::make_unique<Gtk::Window>();
    view = Gtk::make_managed<SettingsView>(notifications, *defaults);
    window->set_child(*view);
    window->present();
    settle();
  }

  void closeWindow() {
    if (!window) return;
    window->set_visible(false);
    settle();
    window.reset();
    view = nullptr;
  }

  void showTab(SettingsView::Tab tab) {
    view->showTab(tab);
    settle();
  }

  // Lets GTK map, focus and draw what the test changed.
  static void settle() { runFor(std::chrono::milliseconds(60)); }

  // Types `text` into an entry and presses Return.
  static void typeAndReturn(Gtk::Entry& entry, const std::string& text) {
    entry.set_text(text);
    pressReturn(entry);
  }

  // Clicks a button as the user would.
  static void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

  // The stored file read afresh, as the next process would read it.
  UserDefaults reread() const { return UserDefaults(defaults->filePath()); }
};

}  // namespace kvn::test
