#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "KVNCore/Records/CaptureDimensions.hpp"
#include "KavennaApp/Library/PreviewSource.hpp"
#include "KavennaApp/Viewer/PopOutEntry.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"

namespace kvn {

class PopOutImageWindow;

// The pop-out image viewer: one floating window that shows a generation's images at their size
// in points, one width at a time or all side by side ("すべて並べる"), with an opacity for the
// images and the hidden regions outlined on request. The application owns one; opening it
// again closes the window and builds a new one for the new images.
//
// Images are decoded on a worker; the window opens once the images of the first position are
// ready, and a new position keeps the window and shows its images once they are ready. An image
// that cannot be loaded is left out; when none of a new opening can be, the desktop beeps and no
// window opens. Main thread only.
class PopOutWindowController {
 public:
  // The height kept for the control bar when the window's size is worked out.
  static constexpr double controlBarHeight = 52;

  // Decodes one source on a worker, stopping when asked; PopOutEntry::load unless a test gives
  // another.
  using EntryLoader =
      std::function<std::optional<PopOutEntry>(const PreviewSource&, int, std::stop_token)>;

  // The images' pixels are let go of on `releases`. `beep` sounds the desktop's alert; none:
  // the display's own beep.
  explicit PopOutWindowController(std::shared_ptr<ReleaseQueue> releases,
                                  std::function<void()> beep = {}, EntryLoader loader = {});
  ~PopOutWindowController();
  PopOutWindowController(const PopOutWindowController&) = delete;
  PopOutWindowController& operator=(const PopOutWindowController&) = delete;

  // Shows `sources` (small to large) under `title`. `initialIndex`: a source's index, the
  // number of sources for all side by side, or none (or an invalid position) for the last
  // source. Starts at full opacity with the outlines off.
  void open(const std::string& title, std::vector<PreviewSource> sources,
            std::optional<std::int64_t> initialIndex);

  // Shows another position; nothing for the current one or an invalid one.
  void selectWidth(std::int64_t index);
  // Moves by `delta` positions, stopping at the first and the last (no wrap-around).
  void selectAdjacentWidth(int delta);
  // Closes the window and drops the sources (the Escape key).
  void close();

  // The width picker's options: the sources' labels and, with two or more, "すべて並べる".
  std::vector<std::string> pickerLabels() const;
  // Whether any image shown now has regions it can outline.
  bool canShowAdjustmentRegions() const;
  // Whether `position` is a source's index, or the side-by-side position with two or more.
  bool isValidPosition(std::int64_t position) const;

  double opacity() const { return opacity_; }
  // Clamped to 0.1 … 1.0.
  void setOpacity(double opacity);
  bool showsAdjustmentRegions() const { return showsAdjustmentRegions_; }
  void setShowsAdjustmentRegions(bool shows);
  std::int64_t selectedIndex() const { return selectedIndex_; }
  const std::vector<PreviewSource>& sources() const { return sources_; }
  // The images shown now.
  const std::vector<PopOutEntry>& entries() const { return entries_; }
  // The open window; null when closed.
  PopOutImageWindow* imageWindow() const { return window_.get(); }
  // Whether images are being decoded for an opening or a new position.
  bool isLoading() const { return loading_; }

  // Emitted when the opacity, the outline switch or the position changes, and when new images
  // are shown.
  sigc::signal<void()>& signalChanged() { return changed_; }

  // The window's content size for `entries`: their widths with 16 points between them and 12
  // at each side; the tallest height with 40 for the header and the control bar's, at least
  // 360 (800 for none); at most 0.9 of the width and 0.85 of the height of `visibleArea`, or
  // 1,152 × 680 without one.
  static CaptureDimensions::Size defaultContentSize(
      const std::vector<PopOutEntry>& entries,
      std::optional<CaptureDimensions::Size> visibleArea);

  // "13%": the opacity in whole percent, halves away from zero.
  static std::string percentText(double opacity);

 private:
  void teardown();
  // The sources shown at `position`: all of them side by side, else the one.
  std::vector<PreviewSource> sourcesAt(std::int64_t position) const;
  // Decodes the images of `position` on a worker, then calls `done` with those that loaded,
  // unless another load or a teardown came first.
  void loadEntries(std::int64_t position, std::function<void(std::vector<PopOutEntry>)> done);
  // Drops the result of the load in flight and stops its decoding.
  void abandonLoad();
  void openImageWindow(const std::string& title);
  void showEntries(std::vector<PopOutEntry> entries);
  // Gives the window the default size of its entries on `workarea`, fitted to it.
  void setFittedDefaultSize(std::optional<MonitorWorkarea> workarea);
  void windowClosed();
  int deviceScale() const;

  std::function<void()> beep_;
  EntryLoader loader_;
  double opacity_ = 1.0;
  bool showsAdjustmentRegions_ = false;
  std::int64_t selectedIndex_ = 0;
  std::vector<PreviewSource> sources_;
  std::vector<PopOutEntry> entries_;
  std::unique_ptr<PopOutImageWindow> window_;
  bool loading_ = false;
  // Counts loads and teardowns, so the result of a load that something later replaced is
  // dropped.
  std::uint64_t loadGeneration_ = 0;
  // Stops the decoding of the load in flight once the user moves on from it, so quick steps
  // through tall captures do not keep several decodes of them alive at once.
  std::stop_source loadStop_;
  // Shared with the workers' completions, which do nothing once the controller is gone.
  std::shared_ptr<PopOutWindowController*> self_;
  sigc::signal<void()> changed_;
};

}  // namespace kvn
