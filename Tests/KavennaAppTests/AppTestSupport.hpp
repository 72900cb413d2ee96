#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Updates/DirectDistributionManager.hpp"
#include "Support/ActivatedRun.hpp"
#include "Support/GtkInit.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TemporaryRuleListStore.hpp"
#include "Support/TestEgress.hpp"
#include "Support/UnreachableUpdates.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn::test {

// A notification manager on `defaults` that looks for no notification service, so turning
// notifications on is always refused and never depends on the session bus's services.
inline std::shared_ptr<NotificationManager> serviceLessNotificationManager(UserDefaults& defaults) {
  return NotificationManager::create(defaults, {});
}

// The application's services as doubles that stay inside the test: `defaults`, an update check
// on an unreachable feed, a notification manager that finds no service and a capture window
// whose egress resolves no name and admits no public address; content rule lists are compiled
// into a temporary folder.
inline KavennaApp::Services testServices(UserDefaults& defaults) {
  useTemporaryRuleListStore();
  return KavennaApp::Services{
      .defaults = defaults,
      .updates = unreachableUpdateManager(defaults),
      .notifications = serviceLessNotificationManager(defaults),
      // The capture window's pages reach no public server, and the process's appearance stays.
      .captureWindow = {.egress = TestEgress(0).egress,
                        .applyPageAppearance = [](CapturePageAppearance) {}},
  };
}

// Runs the application inside the test program (not unique on the bus, so it never meets a
// copy started by another test) on test services and a settings store of its own, and calls
// `body` once it is activated; the application quits when `body` returns. The body runs once,
// however often the application is activated. `prepareDefaultsFile`, when given, is called
// with the settings file's path before the store reads it.
inline void runApplication(
    const std::function<void(KavennaApp&)>& body,
    const std::function<void(const std::filesystem::path&)>& prepareDefaultsFile = {}) {
  TemporaryDirectory folder;
  if (prepareDefaultsFile) prepareDefaultsFile(folder / "defaults.json");
  UserDefaults defaults(folder / "defaults.json");
  auto application =
      KavennaApp::create(testServices(defaults), Gio::Application::Flags::NON_UNIQUE);
  const bool ran = runOnceActivated(*application, [&] { body(*application); });
  EXPECT_TRUE(ran) << "the application never activated";
  // A check the main window's banner started may still be fetching; it refers to the
  // application's update check, which goes with the application.
  EXPECT_TRUE(waitUntil([&] { return !application->updateManager().checking(); },
                        std::chrono::seconds(20)));
}

// Runs the application as runApplication does, with its settings naming the library at
// `libraryURL`.
inline void runApplicationOnLibrary(const std::filesystem::path& libraryURL,
                                    const std::function<void(KavennaApp&)>& body) {
  runApplication(body, [&](const std::filesystem::path& defaultsFile) {
    UserDefaults defaults(defaultsFile);
    AppSettings::setLibraryLocationPath(libraryURL, defaults);
  });
}

// The texts of every label inside the widget, in widget order.
inline void collectLabelTexts(Gtk::Widget& widget, std::vector<std::string>& texts) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back(label->get_text());
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    collectLabelTexts(*child, texts);
  }
}

inline std::vector<std::string> labelTexts(Gtk::Widget& widget) {
  std::vector<std::string> texts;
  collectLabelTexts(widget, texts);
  return texts;
}

// Screenshots are made only when KVN_SCREENSHOT_DIR names a folder; they are for looking at.
inline void saveScreenshotIfAsked(Gtk::Window& window, const std::string& name) {
  const char* folder = std::getenv("KVN_SCREENSHOT_DIR");
  if (!folder) return;
  std::filesystem::create_directories(folder);
  const auto file = std::filesystem::path(folder) / (name + ".png");
  GtkWidget* widget = GTK_WIDGET(window.gobj());
  // Let the window be laid out and drawn once.
  waitUntil([&] { return window.get_mapped() && gtk_widget_get_width(widget) > 0; });
  waitUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_GT(gtk_widget_get_width(widget), 0);
  EXPECT_TRUE(saveWindowPNG(window, file)) << file;
}

}  // namespace kvn::test
