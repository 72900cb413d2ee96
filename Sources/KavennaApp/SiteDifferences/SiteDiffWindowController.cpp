#include "KavennaApp/SiteDifferences/SiteDiffWindowController.hpp"

#include <utility>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffStyle.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffWindowSize.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"
#include "KavennaApp/Widgets/WindowCloseKeys.hpp"

namespace kvn {

void SiteDiffWindowController::installStyle() { SiteDiffStyle::install(); }

SiteDiffWindowController::SiteDiffWindowController(Services services)
    : services_(std::move(services)) {}

SiteDiffWindowController::~SiteDiffWindowController() { closeWindow(); }

void SiteDiffWindowController::open(const std::string& domain) {
  if (window_ && currentDomain_ != domain) closeWindow();
  if (!window_) createWindow(domain);
  if (services_.application && !window_->get_application()) {
    services_.application->add_window(*window_);
  }
  window_->present();
}

void SiteDiffWindowController::closeWindow() {
  if (!window_) return;
  hidden_.disconnect();
  // The pass ends now, even if the toolkit keeps the window a moment longer.
  if (view_) view_->stop();
  std::unique_ptr<Gtk::Window> window = std::move(window_);
  view_ = nullptr;
  currentDomain_.reset();
  window->hide();
  if (auto application = window->get_application()) application->remove_window(*window);
  // The window may be closing from inside one of its own handlers (its close button, a key);
  // it is destroyed once the toolkit is done with it.
  releaseLater(window);
}

void SiteDiffWindowController::createWindow(const std::string& domain) {
  window_ = std::make_unique<Gtk::Window>();
  window_->set_title(KVNLocalization::text("サイト差分 — %@", {domain}));
  window_->set_resizable(true);
  const SiteDiffWindowSize size = SiteDiffWindowSize::initial(MonitorWorkarea::forNewWindow());
  window_->set_default_size(size.width, size.height);
  // Closing hides the window; the controller lets it go then.
  window_->set_hide_on_close(true);
  view_ = Gtk::make_managed<SiteDiffView>(
      domain, [this] { closeWindow(); },
      SiteDiffView::Services{.viewModel = services_.viewModel,
                             .openComparison = services_.openComparison,
                             .measure = services_.measure});
  window_->set_child(*view_);
  WindowCloseKeys::install(*window_, closeAccelerators);
  currentDomain_ = domain;
  hidden_ = window_->signal_hide().connect([this] { closeWindow(); });
}

}  // namespace kvn
