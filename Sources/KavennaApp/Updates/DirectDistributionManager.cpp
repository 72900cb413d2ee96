#include "KavennaApp/Updates/DirectDistributionManager.hpp"

#include <sys/utsname.h>

#include <cmath>
#include <charconv>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/HTTP/HTTPClient.hpp"
#include "KavennaApp/Services/ProductSite.hpp"

namespace kvn {

namespace {

// The feed's path on the product's web site.
constexpr const char* feedPath = "/releases/direct.json";

constexpr const char* updateAvailableText =
    "アップデートがあります。公式サイトからダウンロードしてください。";
constexpr const char* noUpdateText = "利用できる更新はありません。";
constexpr const char* fetchFailedText =
    "更新情報を取得できませんでした。時間をおいてお試しください。";

double secondsSince1970(Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// The transfer delegate of one fetch. It refuses every redirect, so a redirect ends the fetch
// as a failure instead of leading elsewhere, accepts only a 200 answer of at most the feed's
// size limit, and keeps the body. Its calls come on the transfer's worker thread; the fetch
// reads it only after the transfer has ended.
class OfficialUpdateSession : public HTTPClient::Delegate {
 public:
  // What made the session end the transfer early.
  enum class Refusal { none, redirect, status, tooLong };

  bool shouldFollowRedirect(const HTTPResponse&, const std::string&) override {
    refusal_ = Refusal::redirect;
    return false;
  }

  bool didReceiveResponse(const HTTPResponse& response) override {
    if (response.statusCode != 200) {
      refusal_ = Refusal::status;
      return false;
    }
    if (response.expectedContentLength > DirectDistributionManager::maximumFeedBytes) {
      refusal_ = Refusal::tooLong;
      return false;
    }
    return true;
  }

  bool didReceiveData(std::span<const std::uint8_t> chunk) override {
    if (static_cast<std::int64_t>(body_.size() + chunk.size()) >
        DirectDistributionManager::maximumFeedBytes) {
      refusal_ = Refusal::tooLong;
      return false;
    }
    body_.insert(body_.end(), chunk.begin(), chunk.end());
    return true;
  }

  Refusal refusal() const { return refusal_; }
  const std::vector<std::uint8_t>& body() const { return body_; }

 private:
  Refusal refusal_ = Refusal::none;
  std::vector<std::uint8_t> body_;
};

}  // namespace

struct DirectDistributionManager::FetchOutcome {
  enum class Kind { fetched, failed, cancelled };
  Kind kind = Kind::failed;
  std::optional<DirectUpdateFeed> feed;
};

DirectDistributionManager::BundleInfo DirectDistributionManager::BundleInfo::main() {
  return BundleInfo{std::string(KVN_APP_VERSION), std::string(KVN_APP_BUILD)};
}

std::optional<std::string> DirectDistributionManager::standardFeedURL() {
  if (ProductSite::isPlaceholder()) return std::nullopt;
  return ProductSite::url(feedPath);
}

std::string DirectDistributionManager::operatingSystemVersion() {
  utsname names{};
  if (uname(&names) != 0) return operatingSystemVersion("");
  return operatingSystemVersion(names.release);
}

std::string DirectDistributionManager::operatingSystemVersion(std::string_view kernelRelease) {
  std::vector<std::string> parts;
  std::size_t position = 0;
  while (parts.size() < 3) {
    std::size_t end = position;
    while (end < kernelRelease.size() && kernelRelease[end] >= '0' && kernelRelease[end] <= '9') {
      ++end;
    }
    if (end == position) break;
    parts.emplace_back(kernelRelease.substr(position, end - position));
    if (end >= kernelRelease.size() || kernelRelease[end] != '.') break;
    position = end + 1;
  }
  while (parts.size() < 3) parts.emplace_back("0");
  return parts[0] + "." + parts[1] + "." + parts[2];
}

std::int64_t DirectDistributionManager::buildNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  std::string_view digits = *text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  // The digits are read with their sign, so the most negative 64-bit value still fits.
  const std::string signedDigits = fmt::format("{}{}", negative ? "-" : "", digits);
  std::int64_t value = 0;
  const auto [end, error] =
      std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return 0;
  return value;
}

DirectDistributionManager::Clock DirectDistributionManager::systemClock() {
  return [] { return std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now()); };
}

DirectDistributionManager::DirectDistributionManager(UserDefaults& defaults,
                                                     const BundleInfo& bundle,
                                                     std::optional<std::string> feedURL,
                                                     Clock clock,
                                                     std::function<std::string()> systemVersion)
    : defaults_(defaults),
      version_(bundle.shortVersionString.value_or(fallbackVersion)),
      build_(buildNumber(bundle.bundleVersion)),
      feedURL_(std::move(feedURL)),
      clock_(std::move(clock)),
      systemVersion_(std::move(systemVersion)) {}

bool DirectDistributionManager::automaticCheckIsDue() const {
  const std::optional<UserDefaults::Value> stored = defaults_.object(lastCheckKey);
  const double* lastCheck = stored ? std::get_if<double>(&*stored) : nullptr;
  if (!lastCheck || !std::isfinite(*lastCheck)) return true;
  const double elapsed = secondsSince1970(clock_()) - *lastCheck;
  // A start time in the future would otherwise hold every automatic check off until the clock
  // catches up with it, which may be years; it counts as long past instead.
  if (elapsed < 0) return true;
  return elapsed >= static_cast<double>(automaticCheckInterval.count());
}

Task<void> DirectDistributionManager::checkForUpdates(bool manual) {
  // Up to setting `checking` nothing suspends, so two checks never run at once.
  if (!feedURL_ || checking_) co_return;
  if (!manual && !automaticCheckIsDue()) co_return;
  setChecking(true);
  // The start is stored before any network traffic, so a failed fetch counts for the throttle.
  defaults_.setNumber(lastCheckKey, secondsSince1970(clock_()));

  FetchOutcome outcome;
  try {
    Task<FetchOutcome> fetch = fetchFeed();
    outcome = co_await std::move(fetch);
  } catch (const CancellationError&) {
    outcome.kind = FetchOutcome::Kind::cancelled;
  } catch (...) {
    outcome.kind = FetchOutcome::Kind::failed;
  }

  switch (outcome.kind) {
    case FetchOutcome::Kind::fetched: {
      setAvailableUpdate(outcome.feed->available(version_, build_, systemVersion_(),
                                                 ProductSite::host()));
      if (manual) {
        setStatus(KVNLocalization::text(availableUpdate_ ? updateAvailableText : noUpdateText));
      }
      break;
    }
    case FetchOutcome::Kind::failed:
      if (manual) setStatus(KVNLocalization::text(fetchFailedText));
      break;
    case FetchOutcome::Kind::cancelled:
      break;
  }
  setChecking(false);
}

Task<DirectDistributionManager::FetchOutcome> DirectDistributionManager::fetchFeed() {
  HTTPClient::Configuration configuration;
  // The feed comes from the product's own web site; no address of it is refused.
  configuration.allowsAddress = [](const sockaddr&, socklen_t) { return true; };
  configuration.requestTimeout = requestTimeout;
  configuration.resourceTimeout = resourceTimeout;

  auto session = std::make_shared<OfficialUpdateSession>();
  // The transfer is a named local rather than a temporary of the co_await expression: GCC 12
  // may destroy such temporaries twice.
  Task<std::optional<HTTPTransferError>> transfer =
      HTTPClient::transferOffMain(HTTPRequest{*feedURL_, {}}, std::move(configuration), session);
  const std::optional<HTTPTransferError> error = co_await std::move(transfer);
  const std::shared_ptr<CancellationState> cancellation = co_await currentCancellation();

  FetchOutcome outcome;
  if (error) {
    // The awaiting task's cancellation ends the fetch quietly; a refusal of the session (a
    // redirect, another status, a body too long) is a failure like any other.
    const bool cancelled = error->caseValue() == HTTPTransferError::Case::cancelled &&
                           session->refusal() == OfficialUpdateSession::Refusal::none &&
                           cancellation->isCancelled();
    outcome.kind = cancelled ? FetchOutcome::Kind::cancelled : FetchOutcome::Kind::failed;
    co_return outcome;
  }
  // Only a 200 answer within the size limit gets here. Text that is not the feed, and a feed
  // for another product, channel or layout version, fail the fetch.
  try {
    DirectUpdateFeed feed = DirectUpdateFeed::decode(session->body());
    if (!feed.isForThisApplication()) co_return outcome;
    outcome.kind = FetchOutcome::Kind::fetched;
    outcome.feed = std::move(feed);
  } catch (const DecodingError&) {
    outcome.kind = FetchOutcome::Kind::failed;
  }
  co_return outcome;
}

void DirectDistributionManager::setChecking(bool checking) {
  if (checking_ == checking) return;
  checking_ = checking;
  changed_.emit();
}

void DirectDistributionManager::setStatus(std::string status) {
  if (status_ == status) return;
  status_ = std::move(status);
  changed_.emit();
}

void DirectDistributionManager::setAvailableUpdate(
    std::optional<DirectUpdateFeed::Release> release) {
  if (availableUpdate_ == release) return;
  availableUpdate_ = std::move(release);
  changed_.emit();
}

}  // namespace kvn
