#pragma once

#include <optional>

#include "KavennaApp/Widgets/MonitorWorkarea.hpp"

namespace kvn {

// The size in pixels a window opens at. Every window that picks its first size takes it through
// `fitted`, so that it opens whole on its monitor: the window manager adds its frame (title bar
// and borders) around the size a window asks for, and a window as high as the work area would
// lose its bottom edge past the screen by the frame's height.
struct InitialWindowSize {
  int width = 0;
  int height = 0;

  friend bool operator==(const InitialWindowSize&, const InitialWindowSize&) = default;

  // How one kind of window takes its size from the work area.
  struct Rule {
    double widthShare = 0;
    double heightShare = 0;
    int leastWidth = 0;
    int leastHeight = 0;
    // The work area assumed when no monitor is known.
    int unknownWorkareaWidth = 1000;
    int unknownWorkareaHeight = 800;
  };

  // Room kept free in the work area for the window manager's frame: more than a title bar and
  // borders take on the common desktops.
  static constexpr int frameAllowanceWidth = 16;
  static constexpr int frameAllowanceHeight = 48;

  // Per dimension the larger of the work area's share (rounded to the nearest pixel) and the
  // least size, fitted to the work area but never below the least size.
  static InitialWindowSize of(std::optional<MonitorWorkarea> workarea, const Rule& rule);

  // `wanted`, each dimension lowered to the work area's less the frame's allowance where it is
  // longer. Without a known work area `wanted` stays as it is. Never below 1 pixel.
  static InitialWindowSize fitted(InitialWindowSize wanted, std::optional<MonitorWorkarea> workarea);
};

}  // namespace kvn
