#include "KavennaApp/Updates/DirectDistributionBanner.hpp"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/Updates/DirectDistributionManager.hpp"

namespace kvn {

namespace {

// The row's text is a little smaller than body text, as a callout is: a note beside the work,
// not part of it.
constexpr const char* bannerStyleSheet = ".kvn-update-banner { font-size: 0.92em; }";

void installStyleOnce() {
  static bool installed = false;
  if (installed) return;
  const auto display = Gdk::Display::get_default();
  if (!display) return;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(bannerStyleSheet);
  Gtk::StyleContext::add_provider_for_display(display, provider,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  installed = true;
}

// The row's task: a check at once, then one after every interval, until it is cancelled. It
// holds only the manager, which outlives it, so the row may go away while a check finishes.
Task<void> runAutomaticChecks(DirectDistributionManager& manager,
                              std::chrono::milliseconds interval) {
  for (;;) {
    Task<void> check = manager.checkForUpdates(false);
    co_await std::move(check);
    // A cancellation during the wait (or before it) ends the task here, without a further check.
    Task<void> pause = sleepFor(interval);
    co_await std::move(pause);
  }
}

}  // namespace

DirectDistributionBanner::DirectDistributionBanner(DirectDistributionManager& access,
                                                   std::chrono::milliseconds checkInterval)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6),
      access_(access),
      checkInterval_(checkInterval) {
  installStyleOnce();
  add_css_class(styleClass);
  spacer_.set_hexpand(true);
  link_.set_valign(Gtk::Align::CENTER);
  append(spacer_);
  append(link_);
  connections_.push_back(access_.signalChanged().connect([this] { showState(); }));
  connections_.push_back(signal_map().connect([this] { startChecks(); }));
  connections_.push_back(signal_unmap().connect([this] { stopChecks(); }));
  showState();
}

DirectDistributionBanner::~DirectDistributionBanner() {
  for (auto& connection : connections_) connection.disconnect();
  stopChecks();
}

void DirectDistributionBanner::startChecks() {
  // A build without update checks has nothing to ask for.
  if (task_ || !access_.checksAreConfigured()) return;
  task_ = runAutomaticChecks(access_, checkInterval_).start([](Outcome<void>) {});
}

void DirectDistributionBanner::stopChecks() {
  if (!task_) return;
  const auto task = std::move(task_);
  task_.reset();
  task->cancel();
}

void DirectDistributionBanner::showState() {
  const auto& release = access_.availableUpdate();
  if (release) link_.showRelease(*release);
  spacer_.set_visible(release.has_value());
  link_.set_visible(release.has_value());
  // Without an update the banner takes no room; it stays mapped, since its checks run while it
  // is shown.
  set_margin(release ? inset : 0);
}

}  // namespace kvn
