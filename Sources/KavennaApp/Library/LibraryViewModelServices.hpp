#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KVNPlatform/Files/FileManager.hpp"
#include "KavennaApp/Library/OtherRunningInstance.hpp"

namespace date {
class time_zone;
}

namespace kvn {

// The library view model's services, named in it as `LibraryViewModel::Timer` and
// `LibraryViewModel::Services`.

// Runs `work` once on the main loop after `delay`.
using LibraryViewModelTimer =
    std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

// What the view model is made with: the application's settings store, the one clock every
// reading of the time goes through, the calendar of the smart folders' month arithmetic and
// of reminder rules (null: the current time zone), the file manager of the library's stores
// (null: the standard one), which must allow calls from several threads at once, and the
// timer of delayed steps (empty: a GLib timeout on the main context).
struct LibraryViewModelServices {
  UserDefaults& defaults;
  std::function<Date()> clock = [] { return kvn::now(); };
  const date::time_zone* calendar = nullptr;
  FileManager* fileManager = nullptr;
  LibraryViewModelTimer timer = {};
  // Called once, on the main thread, when the library is held (its lock taken, its folder
  // confirmed) and loaded: the application starts the services that write to the library or
  // speak for it in the background (reminders, notifications, the launcher badge).
  std::function<void()> startBackgroundServices = {};

  // ---- Opening the library at start-up ----
  // Another copy of the application known to run before start-up. The application leaves it
  // empty: a launch on the bus of a running copy hands its request over before it opens any
  // library, and a copy the bus cannot reach is found through this library's lock (a live
  // holder on this machine) instead.
  std::optional<OtherRunningInstance> otherInstance = std::nullopt;
  // Ends the application: the quit buttons of the start-up alerts. Empty: nothing.
  std::function<void()> terminate = {};
  // Whether this process may write into an existing folder: the real-access test of a
  // library folder whose bookmark failed, which is then used as it is. Empty: access(2) with
  // W_OK.
  std::function<bool(const std::filesystem::path&)> isWritable = {};
  // Whether the start-up road takes the library for this process: creates its folder, writes
  // its lock and, once the first load is published, runs the start-up maintenance (the sweep
  // of old temporary files, the removal of legacy automatic tags, startBackgroundServices and
  // the size warning). Tests of other behaviour switch it off so that the library stays
  // exactly as they wrote it.
  bool takesLibraryAtStartup = true;
};

}  // namespace kvn
