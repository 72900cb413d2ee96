#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sigc++/signal.h>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Updates/DirectUpdateFeed.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn {

// The update check: fetches the release feed from the product's web site, decides whether a
// newer release is on offer for this installation and publishes the result for the update
// banner and the settings section. It never downloads or installs anything.
//
// Automatic checks (the banner's) fetch at most once every 24 hours, counted from the start of
// the last check, manual or automatic; the start time is kept in the user defaults under
// "direct.update.lastCheck" as a double, the seconds since 1970-01-01 00:00 UTC. Manual checks
// (the settings section's button) always fetch and leave an outcome text in `status`.
//
// A build whose product host is the placeholder has no feed to fetch: its manager has no feed
// address, never checks, and says so through `checksAreConfigured`.
//
// The application owns one instance and hands it to the windows that show it. Main thread only;
// a manager must outlive every check it runs.
class DirectDistributionManager {
 public:
  // The running application's version information, as the build records it.
  struct BundleInfo {
    // The marketing version ("0.1.0"); none when the build names none.
    std::optional<std::string> shortVersionString;
    // The build number as text; none when the build names none.
    std::optional<std::string> bundleVersion;

    // The version and build number of this build of the application.
    static BundleInfo main();
  };

  using Clock = std::function<Date()>;

  static constexpr const char* lastCheckKey = "direct.update.lastCheck";
  // The least time between the starts of two fetches by automatic checks: once a day keeps the
  // product's web site quiet and still tells the user about a release within a day.
  static constexpr std::chrono::seconds automaticCheckInterval{86'400};
  // The largest feed read. The document names one release in a few hundred bytes; 64 KiB leaves
  // ample room and keeps a wrong or hostile answer from filling memory.
  static constexpr std::int64_t maximumFeedBytes = 65'536;
  // The longest wait for a connection or between two arrivals of data, and for the whole fetch.
  // The feed is tiny, so a fetch that takes longer is not going to succeed.
  static constexpr std::chrono::seconds requestTimeout{15};
  static constexpr std::chrono::seconds resourceTimeout{30};
  // The version compared against when the build names none: an old release, so that any real
  // release on offer is newer.
  static constexpr const char* fallbackVersion = "1.2.0";
  // "https://" + the product's host + "/releases/direct.json"; none when the build names only
  // the placeholder host, whose site does not exist. Nothing in the environment changes it:
  // tests that serve a feed give its address to the constructor.
  static std::optional<std::string> standardFeedURL();

  // The operating system's version for the release's minimum: the running kernel's release
  // (uname) as its major, minor and patch numbers joined by ".".
  static std::string operatingSystemVersion();
  // The same from a kernel release text: its leading numbers ("6.1.0-18-amd64" gives "6.1.0",
  // "6.5" gives "6.5.0"); "0.0.0" when it starts with no number.
  static std::string operatingSystemVersion(std::string_view kernelRelease);

  // The build number a build-number text stands for: a decimal integer with an optional sign;
  // none counts as 0, and so does text that is not an integer.
  static std::int64_t buildNumber(const std::optional<std::string>& text);

  // `feedURL` is the address fetched, none for a build without update checks; `clock` gives the
  // current time for the throttle and the stored check time; `systemVersion` gives the
  // operating system's version.
  DirectDistributionManager(UserDefaults& defaults, const BundleInfo& bundle,
                            std::optional<std::string> feedURL = standardFeedURL(),
                            Clock clock = systemClock(),
                            std::function<std::string()> systemVersion = [] {
                              return operatingSystemVersion();
                            });

  DirectDistributionManager(const DirectDistributionManager&) = delete;
  DirectDistributionManager& operator=(const DirectDistributionManager&) = delete;

  // The release on offer, set by every successful fetch (none when nothing is on offer).
  const std::optional<DirectUpdateFeed::Release>& availableUpdate() const { return availableUpdate_; }
  // True from the start of a fetch until it ends, whatever the outcome.
  bool checking() const { return checking_; }
  // The outcome text of the last manual check; empty until one completes.
  const std::string& status() const { return status_; }
  // Emitted on the main thread whenever availableUpdate, checking or status changes.
  sigc::signal<void()>& signalChanged() { return changed_; }

  UserDefaults& defaults() const { return defaults_; }
  const std::string& version() const { return version_; }
  std::int64_t build() const { return build_; }
  const std::optional<std::string>& feedURL() const { return feedURL_; }
  // Whether this manager has a feed to check; without one every check returns at once.
  bool checksAreConfigured() const { return feedURL_.has_value(); }

  // Whether an automatic check started now would fetch: no start time is stored, or at least
  // 24 hours have passed since it. A stored time in the future (the clock was set back, or the
  // file was edited) does not hold checks off; it counts as long past.
  bool automaticCheckIsDue() const;

  // Runs one check: true for one the user asked for, false for an automatic one. Returns at
  // once, changing nothing, when checks are not configured, when a check is already running,
  // or, for an automatic check, when the last one started less than 24 hours ago. Never throws; failures show only as the manual status text.
  // Cancelling the awaiting task ends the fetch quietly, keeping status and offer.
  Task<void> checkForUpdates(bool manual);

  // The current time of the system clock.
  static Clock systemClock();

 private:
  struct FetchOutcome;

  Task<FetchOutcome> fetchFeed();
  void setChecking(bool checking);
  void setStatus(std::string status);
  void setAvailableUpdate(std::optional<DirectUpdateFeed::Release> release);

  UserDefaults& defaults_;
  std::string version_;
  std::int64_t build_ = 0;
  std::optional<std::string> feedURL_;
  Clock clock_;
  std::function<std::string()> systemVersion_;

  std::optional<DirectUpdateFeed::Release> availableUpdate_;
  bool checking_ = false;
  std::string status_;
  sigc::signal<void()> changed_;
};

}  // namespace kvn
