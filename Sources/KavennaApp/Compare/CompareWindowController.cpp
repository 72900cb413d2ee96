#include "KavennaApp/Compare/CompareWindowController.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/FrameMemory.hpp"
#include "KavennaApp/Widgets/InitialWindowSize.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"
#include "KavennaApp/Widgets/WindowCloseKeys.hpp"

namespace kvn {


std::pair<int, int> CompareWindowController::defaultSize(
    std::optional<std::pair<int, int>> workarea) {
  const auto [width, height] =
      workarea.value_or(std::pair{fallbackWorkareaWidth, fallbackWorkareaHeight});
  return {std::max(minimumWidth, static_cast<int>(std::lround(width * workareaShare))),
          std::max(minimumHeight, static_cast<int>(std::lround(height * workareaShare)))};
}

CompareWindowController::CompareWindowController(std::shared_ptr<ReleaseQueue> releases)
    : releases_(std::move(releases)) {}

CompareWindowController::~CompareWindowController() { close(); }

void CompareWindowController::open(const ItemMetadata& item,
                                   GenerationCompareView::ImageResolver resolveImage,
                                   std::optional<CompareMode> mode) {
  if (window_ && currentItemID_ == item.id) {
    if (mode) view_->setMode(*mode);
    window_->present();
    return;
  }
  close();
  const std::optional<MonitorWorkarea> area = MonitorWorkarea::forNewWindow();
  std::optional<std::pair<int, int>> workarea;
  if (area) workarea = std::pair{area->width, area->height};
  const auto [width, height] = defaultSize(workarea);
  const InitialWindowSize size = InitialWindowSize::fitted({width, height}, area);

  window_ = std::make_unique<Gtk::Window>();
  window_->set_title(KVNLocalization::text("世代比較 — %@", {item.title}));
  window_->set_default_size(size.width, size.height);
  window_->set_size_request(minimumWidth, minimumHeight);
  // The window is not one of the application's, which keeps the frame memory of those.
  keepFrameMemoryInPlace(*window_);
  // The close button and the close request run inside the window's own handlers, so the window
  // goes on a later turn, and only if it is still the one shown then.
  const auto closeLater = [this, shown = window_.get(), alive = std::weak_ptr<bool>(alive_)] {
    afterThisSignal([this, shown, alive] {
      if (alive.lock() && window_.get() == shown) close();
    });
  };
  view_ = Gtk::make_managed<GenerationCompareView>(item, std::move(resolveImage), closeLater,
                                                   releases_, decodeImage_);
  if (mode) view_->setMode(*mode);
  window_->set_child(*view_);
  window_->signal_close_request().connect(
      [closeLater] {
        // The controller drops the window itself, so the toolkit must not destroy it first.
        closeLater();
        return true;
      },
      false);
  WindowCloseKeys::install(*window_, closeAccelerators);
  currentItemID_ = item.id;
  window_->present();
}

void CompareWindowController::close() {
  if (!window_) return;
  std::unique_ptr<Gtk::Window> window = std::move(window_);
  view_ = nullptr;
  currentItemID_.reset();
  window->hide();
}

}  // namespace kvn
