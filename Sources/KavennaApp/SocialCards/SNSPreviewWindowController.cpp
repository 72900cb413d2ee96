#include "KavennaApp/SocialCards/SNSPreviewWindowController.hpp"
#include "KavennaApp/Widgets/InitialWindowSize.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KVNCore/Text/DisplayText.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/SocialCards/SNSCardSection.hpp"
#include "KavennaApp/SocialCards/SNSPreviewView.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"
#include "KavennaApp/Widgets/WindowCloseKeys.hpp"

namespace kvn {

SNSPreviewWindowController::SNSPreviewWindowController(Gtk::Application* application)
    : application_(application) {}

SNSPreviewWindowController::~SNSPreviewWindowController() { closeWindow(); }

std::pair<int, int> SNSPreviewWindowController::defaultSize(
    std::optional<MonitorWorkarea> workarea) {
  const MonitorWorkarea area =
      workarea.value_or(MonitorWorkarea{unknownWorkareaWidth, unknownWorkareaHeight});
  const int height = static_cast<int>(std::floor(area.height * heightShare));
  return {defaultWidth, std::max(height, leastDefaultHeight)};
}

std::optional<std::filesystem::path> SNSPreviewWindowController::ogImageFile(
    const ItemMetadata& item, const LibraryStore& store) {
  if (!item.ogImage) return std::nullopt;
  try {
    return store.imageURL(item.id, *item.ogImage);
  } catch (const std::exception&) {
    // A name that leads out of the item's folder: no image, no message.
    return std::nullopt;
  }
}

void SNSPreviewWindowController::open(const ItemMetadata& item,
                                      std::optional<std::filesystem::path> ogImageFile) {
  if (window_ && currentItemID_ != item.id) closeWindow();
  if (!window_) createWindow();
  showView(item, std::move(ogImageFile));
  if (application_ && !window_->get_application()) application_->add_window(*window_);
  window_->present();
}

void SNSPreviewWindowController::closeWindow() {
  if (!window_) return;
  hidden_.disconnect();
  std::unique_ptr<Gtk::Window> window = std::move(window_);
  view_ = nullptr;
  currentItemID_.reset();
  window->hide();
  if (auto application = window->get_application()) application->remove_window(*window);
  // The window may be closing from inside one of its own handlers (its close button, a key).
  releaseLater(window);
}

void SNSPreviewWindowController::createWindow() {
  window_ = std::make_unique<Gtk::Window>();
  window_->set_resizable(true);
  const std::optional<MonitorWorkarea> area = MonitorWorkarea::forNewWindow();
  const auto [width, height] = defaultSize(area);
  const InitialWindowSize size = InitialWindowSize::fitted({width, height}, area);
  window_->set_default_size(size.width, size.height);
  window_->set_size_request(minimumWidth, minimumHeight);
  // Closing hides the window; the controller lets it go then.
  window_->set_hide_on_close(true);
  WindowCloseKeys::install(*window_, closeAccelerators);
  hidden_ = window_->signal_hide().connect([this] { closeWindow(); });
}

void SNSPreviewWindowController::showView(const ItemMetadata& item,
                                          std::optional<std::filesystem::path> ogImageFile) {
  window_->set_title(
      KVNLocalization::text("SNS プレビュー — %@", {DisplayText::shown(item.title, SNSCardSection::maximumTextBytes)}));
  // The close button runs inside the view's own handler, so the window goes on a later turn.
  const std::uint64_t serial = ++viewSerial_;
  view_ = Gtk::make_managed<SNSPreviewView>(
      item, std::move(ogImageFile), [this, serial, alive = std::weak_ptr<bool>(alive_)] {
        afterThisSignal([this, serial, alive] {
          if (alive.lock() && view_ && viewSerial_ == serial) closeWindow();
        });
      });
  window_->set_child(*view_);
  // The close button takes the focus, not the selectable URL, which would show a caret.
  window_->set_focus(view_->closeButton());
  currentItemID_ = item.id;
}

}  // namespace kvn
