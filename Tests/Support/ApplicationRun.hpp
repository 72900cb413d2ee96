#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "Support/ActivatedRun.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TemporaryRuleListStore.hpp"
#include "Support/TestEgress.hpp"
#include "Support/UnreachableUpdates.hpp"

// The whole application run inside a test program, on services that stay inside the test.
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

// What runApplication calls to prepare its settings file so that the application opens the
// library at `library`.
inline std::function<void(const std::filesystem::path&)> openingLibrary(std::filesystem::path library) {
  return [library = std::move(library)](const std::filesystem::path& defaultsFile) {
    UserDefaults defaults(defaultsFile);
    AppSettings::setLibraryLocationPath(library, defaults);
  };
}

// Runs the application as runApplication does, with its settings naming the library at
// `libraryURL`.
inline void runApplicationOnLibrary(const std::filesystem::path& libraryURL,
                                    const std::function<void(KavennaApp&)>& body) {
  runApplication(body, openingLibrary(libraryURL));
}

}  // namespace kvn::test
