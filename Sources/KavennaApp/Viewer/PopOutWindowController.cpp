/*
 * Runs the viewer: it holds the sources, the chosen position, the decoded entries, the opacity and
 * the outline switch, and owns the window. open() and selectWidth() set the state first, then load
 * the images on a worker; the result comes back through a callback that fills entries_ and emits
 * the change signal, which the window's views follow. A new load, a close or a reopening raises a
 * generation number, so a late result is dropped. The window is created only after open()'s load
 * has given at least one image.
 */
#include "KavennaApp/Viewer/PopOutWindowController.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <gtkmm/application.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/Viewer/PopOutImageWindow.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "KavennaApp/Widgets/InitialWindowSize.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"

namespace kvn {

namespace {

// entryGap and sideMargins repeat the content view's layout, 16 between images and 12 on either
// side, and must change with it.
constexpr double entryGap = 16;
constexpr double sideMargins = 24;
constexpr double headerHeight = 40;
constexpr double minimumHeight = 360;
constexpr double emptyHeight = 800;
constexpr double widthShare = 0.9;
constexpr double heightShare = 0.85;
constexpr CaptureDimensions::Size sizeWithoutScreen{1152, 680};

void displayBeep() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
}

}  // namespace

// An empty beep or loader is replaced by the default one; only the default loader takes hold of
// releases. self_ is a shared cell pointing back here, through which late callbacks learn whether
// the controller still exists.
PopOutWindowController::PopOutWindowController(std::shared_ptr<ReleaseQueue> releases,
                                               std::function<void()> beep, EntryLoader loader)
    : beep_(beep ? std::move(beep) : displayBeep),
      loader_(loader ? std::move(loader)
                     : EntryLoader([releases = std::move(releases)](const PreviewSource& source,
                                                                    int scale, std::stop_token stop) {
                         return PopOutEntry::load(source, scale, releases, std::move(stop));
                       })),
      self_(std::make_shared<PopOutWindowController*>(this)) {}

PopOutWindowController::~PopOutWindowController() {
  *self_ = nullptr;
  if (window_) {
    window_->onClosed = nullptr;
    window_->hide();
    // Before the state its views follow goes.
    window_.reset();
  }
}

// With one source only 0 is valid; with three, 0 to 2 pick one image and 3 means all of them.
bool PopOutWindowController::isValidPosition(std::int64_t position) const {
  const auto count = static_cast<std::int64_t>(sources_.size());
  return (position >= 0 && position < count) || (position == count && count >= 2);
}

std::vector<std::string> PopOutWindowController::pickerLabels() const {
  std::vector<std::string> labels;
  for (const PreviewSource& source : sources_) labels.push_back(source.label);
  if (sources_.size() >= 2) labels.push_back(KVNLocalization::text("すべて並べる"));
  return labels;
}

// One image that can be outlined is enough. While another width loads, the answer still rests on
// the images shown so far.
bool PopOutWindowController::canShowAdjustmentRegions() const {
  if (!isValidPosition(selectedIndex_)) return false;
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const PopOutEntry& entry) { return entry.canOutlineRegions(); });
}

void PopOutWindowController::setOpacity(double opacity) {
  // NaN and infinity count as fully opaque; 0.05 becomes 0.1, so the images cannot vanish.
  opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.1, 1.0) : 1.0;
  if (opacity == opacity_) return;
  opacity_ = opacity;
  changed_.emit();
}

void PopOutWindowController::setShowsAdjustmentRegions(bool shows) {
  if (shows == showsAdjustmentRegions_) return;
  showsAdjustmentRegions_ = shows;
  changed_.emit();
}

std::string PopOutWindowController::percentText(double opacity) {
  return fmt::format("{}%", std::llround(opacity * 100));
}

// Adds up the images in a row: widths of 1280 and 390 give 24 + 1280 + 390 + 16 = 1710. A visible
// area of 1600 by 1000 then bounds the size to 1440 by 850. The bound comes last, so on a small
// screen the height can end up below minimumHeight.
CaptureDimensions::Size PopOutWindowController::defaultContentSize(
    const std::vector<PopOutEntry>& entries, std::optional<CaptureDimensions::Size> visibleArea) {
  double width = sideMargins;
  double tallest = 0;
  for (const PopOutEntry& entry : entries) {
    width += entry.nativeSize.width;
    tallest = std::max(tallest, entry.nativeSize.height);
  }
  if (entries.size() > 1) width += entryGap * static_cast<double>(entries.size() - 1);
  double height = entries.empty() ? emptyHeight
                                  : std::max(minimumHeight, tallest + headerHeight + controlBarHeight);
  const CaptureDimensions::Size bound =
      visibleArea ? CaptureDimensions::Size{visibleArea->width * widthShare,
                                            visibleArea->height * heightShare}
                  : sizeWithoutScreen;
  return CaptureDimensions::Size{std::min(width, bound.width), std::min(height, bound.height)};
}

std::vector<PreviewSource> PopOutWindowController::sourcesAt(std::int64_t position) const {
  if (position == static_cast<std::int64_t>(sources_.size())) return sources_;
  if (position < 0 || position >= static_cast<std::int64_t>(sources_.size())) return {};
  return {sources_[static_cast<std::size_t>(position)]};
}

// Before there is a window its monitor is unknown, so the highest scale of all monitors is taken
// and the images have enough pixels for whichever one shows them.
int PopOutWindowController::deviceScale() const {
  if (window_) return std::max(1, window_->get_scale_factor());
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return 1;
  GListModel* monitors = gdk_display_get_monitors(display);
  int scale = 1;
  for (guint index = 0; index < g_list_model_get_n_items(monitors); ++index) {
    const GObjectPtr<GdkMonitor> monitor(static_cast<GdkMonitor*>(g_list_model_get_item(monitors, index)));
    scale = std::max(scale, gdk_monitor_get_scale_factor(monitor.get()));
  }
  return scale;
}

// Replaces any load under way. The worker gets copies of the sources, scale, loader and stop
// token, so it does not touch the controller's state; done runs only if this load is still the
// current one.
void PopOutWindowController::loadEntries(std::int64_t position,
                                         std::function<void(std::vector<PopOutEntry>)> done) {
  abandonLoad();
  loading_ = true;
  // Read after abandonLoad() has raised it; a later load or close raises it again and so marks
  // this one as stale.
  const std::uint64_t generation = loadGeneration_;
  std::function<std::vector<PopOutEntry>(const CancellationState&)> work =
      [wanted = sourcesAt(position), scale = deviceScale(), load = loader_,
       stop = loadStop_.get_token()](const CancellationState& cancellation) {
        std::vector<PopOutEntry> entries;
        for (const PreviewSource& source : wanted) {
          if (cancellation.isCancelled() || stop.stop_requested()) break;
          if (std::optional<PopOutEntry> entry = load(source, scale, stop)) {
            entries.push_back(std::move(*entry));
          }
        }
        return entries;
      };
  runOnWorker<std::vector<PopOutEntry>>(std::move(work))
      .start([self = self_, generation, done = std::move(done)](
                 Outcome<std::vector<PopOutEntry>> outcome) {
        PopOutWindowController* controller = *self;
        if (!controller || controller->loadGeneration_ != generation) return;
        controller->loading_ = false;
        done(outcome.value ? std::move(*outcome.value) : std::vector<PopOutEntry>{});
      });
}

void PopOutWindowController::abandonLoad() {
  ++loadGeneration_;
  loading_ = false;
  loadStop_.request_stop();
  // A stop request cannot be taken back, so the next load needs a new source.
  loadStop_ = std::stop_source();
}

void PopOutWindowController::teardown() {
  abandonLoad();
  if (window_) {
    // Not the close button's way: that would run the close handling on a window going anyway.
    window_->onClosed = nullptr;
    window_->onEscape = window_->onSelectNextWidth = window_->onSelectPreviousWidth = nullptr;
    window_->hide();
    // Escape arrives here from inside the window's own key handler, so the window must outlive
    // this call.
    releaseLater(window_);
  }
  sources_.clear();
  entries_.clear();
}

void PopOutWindowController::open(const std::string& title, std::vector<PreviewSource> sources,
                                  std::optional<std::int64_t> initialIndex) {
  teardown();
  if (sources.empty()) {
    changed_.emit();
    beep_();
    return;
  }
  sources_ = std::move(sources);
  // Without a valid initial index the last single source is chosen, not the position for all.
  selectedIndex_ = initialIndex && isValidPosition(*initialIndex)
                       ? *initialIndex
                       : static_cast<std::int64_t>(sources_.size()) - 1;
  opacity_ = 1.0;
  showsAdjustmentRegions_ = false;
  changed_.emit();
  loadEntries(selectedIndex_, [this, title](std::vector<PopOutEntry> entries) {
    if (entries.empty()) {
      beep_();
      return;
    }
    // Set before the window is made, because its default size is measured from entries_.
    entries_ = std::move(entries);
    openImageWindow(title);
    changed_.emit();
  });
}

void PopOutWindowController::openImageWindow(const std::string& title) {
  window_ = std::make_unique<PopOutImageWindow>(*this, title);
  // The window's release can be deferred, so its actions hold the cell weakly and check it before
  // they call the controller.
  const std::weak_ptr<PopOutWindowController*> weak = self_;
  const auto withController = [weak](void (*action)(PopOutWindowController&)) {
    return [weak, action] {
      if (const auto self = weak.lock(); self && *self) action(**self);
    };
  };
  window_->onEscape = withController([](PopOutWindowController& c) { c.close(); });
  window_->onSelectPreviousWidth =
      withController([](PopOutWindowController& c) { c.selectAdjacentWidth(-1); });
  window_->onSelectNextWidth =
      withController([](PopOutWindowController& c) { c.selectAdjacentWidth(+1); });
  window_->onClosed = withController([](PopOutWindowController& c) { c.windowClosed(); });

  setFittedDefaultSize(MonitorWorkarea::forNewWindow());
  if (auto application =
          std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default())) {
    application->add_window(*window_);
  }
  window_->present();
}

void PopOutWindowController::setFittedDefaultSize(std::optional<MonitorWorkarea> workarea) {
  std::optional<CaptureDimensions::Size> visible;
  if (workarea) {
    visible = CaptureDimensions::Size{static_cast<double>(workarea->width),
                                      static_cast<double>(workarea->height)};
  }
  const CaptureDimensions::Size size = defaultContentSize(entries_, visible);
  const InitialWindowSize fitted = InitialWindowSize::fitted(
      {static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))},
      workarea);
  window_->set_default_size(fitted.width, fitted.height);
}

// An empty result still replaces the images and is signalled, but leaves the window's size alone.
void PopOutWindowController::showEntries(std::vector<PopOutEntry> entries) {
  entries_ = std::move(entries);
  if (window_ && !entries_.empty()) {
    setFittedDefaultSize(MonitorWorkarea::showing(window_.get()));
  }
  changed_.emit();
}

void PopOutWindowController::selectWidth(std::int64_t index) {
  if (index == selectedIndex_ || !isValidPosition(index)) return;
  selectedIndex_ = index;
  // Emitted before the load, so the picker moves at once while the earlier images stay until
  // showEntries().
  changed_.emit();
  loadEntries(index, [this](std::vector<PopOutEntry> entries) { showEntries(std::move(entries)); });
}

void PopOutWindowController::selectAdjacentWidth(int delta) {
  if (sources_.empty()) return;
  const auto positions = static_cast<std::int64_t>(pickerLabels().size());
  if (selectedIndex_ < 0 || selectedIndex_ >= positions) return;
  // Stops at the ends instead of wrapping: at the last position +1 is clamped to the same index,
  // which selectWidth() ignores.
  selectWidth(std::clamp<std::int64_t>(selectedIndex_ + delta, 0, positions - 1));
}

void PopOutWindowController::close() {
  teardown();
  changed_.emit();
}

// Runs inside the window's close request, so the window is released later rather than destroyed
// here.
void PopOutWindowController::windowClosed() {
  abandonLoad();
  if (window_) window_->onClosed = nullptr;
  releaseLater(window_);
  sources_.clear();
  entries_.clear();
  changed_.emit();
}

}  // namespace kvn
