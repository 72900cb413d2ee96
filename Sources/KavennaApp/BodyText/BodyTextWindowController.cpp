#include "KavennaApp/BodyText/BodyTextWindowController.hpp"

#include <utility>

#include "KVNCore/Text/DisplayText.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/BodyText/BodyTextView.hpp"
#include "KavennaApp/BodyText/BodyTextWindowSize.hpp"
#include "KavennaApp/BodyText/ReadOnlyBodyTextView.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"
#include "KavennaApp/Widgets/WindowCloseKeys.hpp"

namespace kvn {

void BodyTextWindowController::installStyle() { ReadOnlyBodyTextView::installStyle(); }

BodyTextWindowController::BodyTextWindowController() : BodyTextWindowController(Services{}) {}

BodyTextWindowController::BodyTextWindowController(Services services)
    : services_(std::move(services)) {}

BodyTextWindowController::~BodyTextWindowController() { closeWindow(); }

void BodyTextWindowController::open(const std::string& title,
                                    const std::optional<std::string>& bodyText) {
  if (!window_) createWindow();
  // The title goes into the text only as a value, shown plain, on one line and cut to a length
  // a window title bar can show.
  window_->set_title(
      KVNLocalization::text("本文 — %@", {DisplayText::shown(title, maximumTitleBytes)}));
  view_ = Gtk::make_managed<BodyTextView>(
      title, bodyText ? std::make_shared<const std::string>(*bodyText) : nullptr);
  window_->set_child(*view_);
  if (services_.application && !window_->get_application()) {
    services_.application->add_window(*window_);
  }
  window_->present();
}

void BodyTextWindowController::closeWindow() {
  if (!window_) return;
  hidden_.disconnect();
  std::unique_ptr<Gtk::Window> window = std::move(window_);
  view_ = nullptr;
  window->hide();
  if (auto application = window->get_application()) application->remove_window(*window);
  // The window may be closing from inside one of its own handlers (its close button, a key);
  // it is destroyed once the toolkit is done with it.
  releaseLater(window);
}

void BodyTextWindowController::createWindow() {
  window_ = std::make_unique<Gtk::Window>();
  window_->set_resizable(true);
  const InitialWindowSize size =
      InitialWindowSize::of(MonitorWorkarea::forNewWindow(), BodyTextWindowSize::initial);
  window_->set_default_size(size.width, size.height);
  window_->set_size_request(BodyTextWindowSize::minimumWidth, BodyTextWindowSize::minimumHeight);
  // Closing hides the window; the controller lets it go then.
  window_->set_hide_on_close(true);
  WindowCloseKeys::install(*window_, closeAccelerators);
  hidden_ = window_->signal_hide().connect([this] { closeWindow(); });
}

}  // namespace kvn
