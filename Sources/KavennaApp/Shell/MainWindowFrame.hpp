#pragma once

#include <optional>
#include <string_view>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"

namespace kvn {

// The main window's size as the user left it, kept in the settings between starts: the size
// the window has when it is not maximised and whether it is maximised. The size kept is the
// toolkit's default size, which follows the user's resizing but not maximising, so a window
// closed while maximised comes back maximised and, when unmaximised, at its earlier size.
struct MainWindowFrame {
  int width = 0;
  int height = 0;
  bool maximized = false;

  friend bool operator==(const MainWindowFrame&, const MainWindowFrame&) = default;

  // The settings: two integers and a boolean.
  static constexpr std::string_view widthKey = "KVNMainWindowWidth";
  static constexpr std::string_view heightKey = "KVNMainWindowHeight";
  static constexpr std::string_view maximizedKey = "KVNMainWindowMaximized";
  // No display has windows longer than this (X11 coordinates end at 32767): a longer stored
  // length is damage, not a large screen.
  static constexpr int largestStoredLength = 32767;

  struct Size {
    int width = 0;
    int height = 0;
  };

  // The values under the three keys, as stored; none where a key is absent.
  struct Stored {
    std::optional<UserDefaults::Value> width;
    std::optional<UserDefaults::Value> height;
    std::optional<UserDefaults::Value> maximized;
  };

  // The frame a new window opens with. The stored size counts when both lengths are integers
  // from 1 to `largestStoredLength`; otherwise (absent, another type, zero, negative, huge)
  // the window opens at `minimum`, its default size. The size is raised to `minimum` and
  // lowered to `workarea` when that is known; on a work area smaller than the minimum the
  // minimum wins, since the window cannot be smaller. Maximised only when stored as true.
  static MainWindowFrame restored(const Stored& stored, Size minimum,
                                  std::optional<MonitorWorkarea> workarea);

  static Stored read(const UserDefaults& defaults);
  // Stores the frame, writing only the values that changed. A length below 1 (a size the
  // toolkit has not set) leaves the stored size as it is.
  void write(UserDefaults& defaults) const;
};

}  // namespace kvn
