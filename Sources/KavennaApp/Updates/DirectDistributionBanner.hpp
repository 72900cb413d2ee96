#pragma once

#include <chrono>
#include <memory>

#include <gtkmm/box.h>
#include <sigc++/connection.h>

#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "KavennaApp/Updates/DirectUpdateLink.hpp"

namespace kvn {

class DirectDistributionManager;

// The first row of the main window's main column. While it is on screen it runs the automatic
// update checks: one when it comes on screen and one every 60 seconds after that, each fetching
// only when the manager's once-a-day throttle allows. When a newer release is on offer the row
// shows the link to its download page at its trailing edge; otherwise it holds nothing. With a
// manager whose checks are not configured the row runs no checks at all.
class DirectDistributionBanner : public Gtk::Box {
 public:
  // How often the row asks for an automatic check while it is shown. The manager lets a check
  // fetch once a day; asking every minute notices the day's end soon after it comes, also
  // after the computer slept.
  static constexpr std::chrono::milliseconds standardCheckInterval{60'000};
  // The inset around the row's content.
  static constexpr int inset = 8;
  // The style class of the row, which sets the callout font.
  static constexpr const char* styleClass = "kvn-update-banner";

  explicit DirectDistributionBanner(DirectDistributionManager& access,
                                    std::chrono::milliseconds checkInterval = standardCheckInterval);
  ~DirectDistributionBanner() override;

  DirectDistributionBanner(const DirectDistributionBanner&) = delete;
  DirectDistributionBanner& operator=(const DirectDistributionBanner&) = delete;

  DirectDistributionManager& access() const { return access_; }
  // The update link; shown only while a release is on offer.
  DirectUpdateLink& updateLink() { return link_; }
  // Whether the row's task of automatic checks is running.
  bool isCheckingPeriodically() const { return task_ != nullptr; }

 private:
  void startChecks();
  void stopChecks();
  void showState();

  DirectDistributionManager& access_;
  std::chrono::milliseconds checkInterval_;
  Gtk::Box spacer_;
  DirectUpdateLink link_;
  std::shared_ptr<CancellationState> task_;
  std::vector<sigc::connection> connections_;
};

}  // namespace kvn
