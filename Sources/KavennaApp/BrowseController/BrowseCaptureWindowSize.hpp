#pragma once

namespace kvn {

// A size of the browse-and-capture window or of the screen area it may use, in pixels, with
// the window's size rules. The window is sized from the work area of its monitor (the monitor
// without panels and docks); the toolkit places it, so only its size follows these rules.
struct BrowseCaptureWindowSize {
  int width = 0;
  int height = 0;

  friend bool operator==(const BrowseCaptureWindowSize&, const BrowseCaptureWindowSize&) = default;

  // The window never gets smaller than this: room for the navigation row, the bars and a
  // usable piece of one pane.
  static constexpr int minimumWidth = 460;
  static constexpr int minimumHeight = 320;
  // The window leaves this much of the work area free in each dimension, so that other windows
  // stay reachable beside it.
  static constexpr int horizontalScreenMargin = 64;
  static constexpr int verticalScreenMargin = 64;
  // The share of the work area a new window takes: most of it, since the panes stand side by
  // side, with the height a little lower than the width for the title bar and the panels.
  static constexpr double initialWidthShare = 0.86;
  static constexpr double initialHeightShare = 0.8;
  // The work area assumed when no monitor is known: a common laptop screen.
  static constexpr int unknownWorkareaWidth = 1280;
  static constexpr int unknownWorkareaHeight = 800;

  static BrowseCaptureWindowSize minimum() { return {minimumWidth, minimumHeight}; }
  static BrowseCaptureWindowSize unknownWorkarea() {
    return {unknownWorkareaWidth, unknownWorkareaHeight};
  }

  // The size of a new window on `workarea`, in each dimension the smaller of the work area less
  // its margin and its share of the work area, rounded down, each at least the
  // minimum. A 1000 × 875 work area gives 860 × 700. A window whose shown panes need
  // `panesWidth` (their row with its margins) opens that wide when its share is narrower, as
  // far as the work area less its margin allows, so the panes are seen whole where they fit.
  static BrowseCaptureWindowSize initial(BrowseCaptureWindowSize workarea, int panesWidth = 0);

  // The size an existing window of size `current` takes on `workarea`: shrunk to the work area
  // less its margin when larger, raised to the minimum when smaller, else unchanged. The
  // minimum wins over the margin on a work area too small for both.
  static BrowseCaptureWindowSize fitted(BrowseCaptureWindowSize current,
                                        BrowseCaptureWindowSize workarea);
};

}  // namespace kvn
