#include "KVNCaptureKit/Fetch/SitemapFetcher.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "KVNCaptureKit/Fetch/GuardedResourceLoader.hpp"
#include "KVNCaptureKit/Fetch/KVNLog.hpp"
#include "KVNCaptureKit/Fetch/LocalAddressRule.hpp"
#include "KVNCaptureKit/Fetch/MetaResourceDownloader.hpp"
#include "KVNCaptureKit/Fetch/SitemapFetchBudget.hpp"
#include "KVNCore/Sites/SitemapParser.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::SitemapFetcher {

namespace {

// What one fetch brought.
struct FetchOutcome {
  // The body of a response with a success status.
  std::optional<std::vector<std::uint8_t>> bytes;
  // The resource may exist but was not read: it was refused, cut for size or budget, timed out,
  // failed on the network or was cancelled. A response with an error status is an answer, not a
  // loss, and leaves this clear.
  bool lost = false;
};

using Clock = std::chrono::steady_clock;

// Everything one discovery owns for the length of the call.
struct DiscoveryState {
  GuardedConnectionPolicy connectionPolicy;
  std::chrono::milliseconds pause;
  Clock::time_point deadline;
  std::string userAgent;
  SitemapFetchBudget budget;
  std::vector<std::string> pageURLs;
  // Whether each page location may be taken as a page of the sitemap that first listed it.
  std::unordered_map<std::string, bool> acceptedPages;
  std::vector<std::string> sitemapsRead;
  // The sitemap URL texts tried so far, candidates and children alike, so that an index that
  // names itself or a sitemap named twice is fetched once.
  std::unordered_set<std::string> seen;
  int childFetches = 0;
  bool truncated = false;
  // A fetch was refused for its host or address being local or private.
  bool refusedLocal = false;
  // A fetch timed out, or the time limit ended a fetch, a pause or the search.
  bool timedOut = false;

  bool isFull() const { return static_cast<std::int64_t>(pageURLs.size()) >= maxURLs; }

  // The time left before the deadline; zero once it has passed.
  std::chrono::milliseconds remaining() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds::zero());
  }

  // True once the deadline has passed; the search then ends with what it has.
  bool isOutOfTime() {
    if (remaining() > std::chrono::milliseconds::zero()) return false;
    timedOut = true;
    truncated = true;
    return true;
  }

  // Appends the page locations of the sitemap at `sitemapURL`, unchanged, until the page list
  // is full.
  void addLocations(const std::vector<std::string>& locations, const std::string& sitemapURL) {
    if (isFull()) {
      truncated = true;
      return;
    }
    const std::size_t room = static_cast<std::size_t>(maxURLs) - pageURLs.size();
    const std::size_t taken = std::min(room, locations.size());
    for (std::size_t index = 0; index < taken; ++index) {
      pageURLs.push_back(locations[index]);
      acceptedPages.try_emplace(locations[index],
                                LocalAddressRule::acceptsListedURL(locations[index], sitemapURL));
    }
    if (taken < locations.size()) truncated = true;
  }

  // The pages that their sitemap may not offer as its own, in page order.
  std::vector<std::string> localPages(const std::vector<std::string>& pages) const {
    std::vector<std::string> local;
    for (const std::string& page : pages) {
      if (!acceptedPages.at(page)) local.push_back(page);
    }
    return local;
  }
};

std::string trimmed(std::string_view text) {
  return std::string(UnicodeWhitespace::trimmingWhitespaceAndNewlines(text));
}

// The URL text of `base` with `name` appended as a last path component: a base without a path
// gets it at its root, a base with a path gets it under that path. Query and fragment stay.
std::string appendingPathComponent(const URLComponents& base, std::string_view name) {
  std::string text = base.scheme + ":";
  if (base.host) {
    text += "//";
    if (base.userInfo) text += *base.userInfo + "@";
    const bool ipv6 = base.host->find(':') != std::string::npos;
    text += ipv6 ? "[" + *base.host + "]" : *base.host;
    if (base.port >= 0) text += fmt::format(":{}", base.port);
  }
  std::string path = base.path;
  if (path.empty() || path.back() != '/') path += '/';
  text += path;
  text += name;
  if (base.query) text += "?" + *base.query;
  if (base.fragment) text += "#" + *base.fragment;
  return text;
}

std::string_view bytesView(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// robots.txt as text: UTF-8 when the bytes are valid UTF-8, else ISO Latin-1, which decodes
// every byte sequence.
std::string decodeRobots(const std::vector<std::uint8_t>& bytes) {
  const std::string_view view = bytesView(bytes);
  if (g_utf8_validate_len(view.data(), view.size(), nullptr)) return std::string(view);
  std::string text;
  text.reserve(view.size() * 2);
  for (const char byte : view) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// The texts without repeats, first occurrences kept in order.
std::vector<std::string> dedupe(const std::vector<std::string>& texts) {
  std::vector<std::string> unique;
  std::unordered_set<std::string_view> seen;
  for (const std::string& text : texts) {
    if (seen.insert(text).second) unique.push_back(text);
  }
  return unique;
}

// Whether the allowed-URL rule lets the discovery fetch `url`; a URL refused because it leads
// into the user's own network is remembered, so that an empty result can say why.
bool mayFetch(const std::string& url, DiscoveryState& state) {
  if (MetaResourceDownloader::isAllowedResourceURL(url)) return true;
  if (LocalAddressRule::isLocalURL(url)) state.refusedLocal = true;
  return false;
}

// One guarded GET of `url` with a response limit, charged to the discovery's budget and ended
// by the discovery's deadline. A URL that the allowed-URL rule refuses is not requested, logged
// or charged.
Task<FetchOutcome> fetchData(std::string url, std::int64_t maxResponseBytes, DiscoveryState& state) {
  if (!mayFetch(url, state) || state.isOutOfTime()) co_return FetchOutcome{std::nullopt, true};
  const std::optional<std::int64_t> grant = state.budget.reserve(maxResponseBytes);
  if (!grant) co_return FetchOutcome{std::nullopt, true};

  // The loader sends no cookies and uses no cache; only the agent is added. The whole transfer
  // ends at the deadline at the latest.
  const double seconds =
      std::min(resourceTimeoutSeconds, std::chrono::duration<double>(state.remaining()).count());
  HTTPRequest request{url, {{"User-Agent", state.userAgent}}};
  Task<GuardedDownloadResult> loading = GuardedResourceLoader::load(
      std::move(request), *grant, std::min(timeoutSeconds, seconds), seconds,
      state.connectionPolicy);
  GuardedDownloadResult result = co_await std::move(loading);
  state.budget.charge(result.receivedBytes);
  if (result.error && result.error->caseValue() == HTTPTransferError::Case::refusedAddress) {
    state.refusedLocal = true;
  }

  const bool answered = result.response && !result.rejection && !result.error;
  if (answered && result.data && result.response->statusCode >= 200 &&
      result.response->statusCode <= 299) {
    co_return FetchOutcome{std::move(result.data), false};
  }
  // The budget, not the limit, cut this body: no later fetch can be granted enough either.
  if (result.rejection == GuardedDownloadRejection::receivedBodyTooLarge &&
      *grant < maxResponseBytes) {
    state.budget.exhausted = true;
  }
  if (result.error) {
    KVNLog::capture().error(KVNLocalization::text("sitemap: 取得失敗: %@ — %@",
                                                  {LogPrivacy::url(url), result.error->what()}));
    // A fetch that ended by its own time-out, or by the deadline it was held to, was too slow.
    if (result.error->caseValue() == HTTPTransferError::Case::timedOut) state.timedOut = true;
  }
  co_return FetchOutcome{std::nullopt, !answered};
}

// Fetches `url` with the sitemap limit and parses it on a worker; none when no bytes came back.
// The parse stops when the search is cancelled or its deadline passes. Marks the discovery
// truncated for a lost fetch or a cut document.
Task<std::optional<SitemapParseResult>> readSitemap(std::string url, DiscoveryState& state) {
  Task<FetchOutcome> fetching = fetchData(std::move(url), maxBytes, state);
  FetchOutcome outcome = co_await std::move(fetching);
  if (outcome.lost) state.truncated = true;
  if (!outcome.bytes) co_return std::nullopt;
  std::function<SitemapParseResult(const CancellationState&)> parse =
      [bytes = std::move(*outcome.bytes), deadline = state.deadline](
          const CancellationState& cancellation) {
        return SitemapParser::parse(bytesView(bytes), maxURLs, [&cancellation, deadline] {
          return cancellation.isCancelled() || Clock::now() >= deadline;
        });
      };
  Task<SitemapParseResult> parsing = runOnWorker<SitemapParseResult>(std::move(parse));
  SitemapParseResult parsed = co_await std::move(parsing);
  if (parsed.truncated) state.truncated = true;
  state.isOutOfTime();
  co_return parsed;
}

// Works through the children of one index in document order. True when the discovery must end
// (it was cancelled); false when it goes on with the next candidate.
Task<bool> readChildren(std::vector<std::string> children, DiscoveryState& state) {
  const std::shared_ptr<CancellationState> cancellation = co_await currentCancellation();
  for (const std::string& child : children) {
    if (cancellation->isCancelled()) {
      state.truncated = true;
      co_return true;
    }
    if (state.isFull() || state.childFetches >= maxChildSitemapFetches) {
      state.truncated = true;
      co_return false;
    }
    // A child on another scheme, without a host or on a refused host is never fetched; the
    // pages it might list are missing from the result.
    if (!mayFetch(child, state)) {
      state.truncated = true;
      continue;
    }
    if (!state.seen.insert(child).second) continue;
    if (state.childFetches > 0) {
      bool interrupted = false;
      try {
        Task<void> waiting = sleepFor(std::min(state.pause, state.remaining()));
        co_await std::move(waiting);
      } catch (const CancellationError&) {
        interrupted = true;
      }
      if (interrupted || cancellation->isCancelled() || state.isOutOfTime()) {
        state.truncated = true;
        co_return true;
      }
    }
    ++state.childFetches;
    Task<std::optional<SitemapParseResult>> reading = readSitemap(child, state);
    const std::optional<SitemapParseResult> parsed = co_await std::move(reading);
    if (!parsed) {
      if (state.budget.exhausted) {
        state.truncated = true;
        co_return false;
      }
      continue;
    }
    // An index met as a child is not followed; a child of unknown kind that holds locations
    // counts as a list of pages.
    if (parsed->kind != SitemapKind::index && !parsed->locations.empty()) {
      state.sitemapsRead.push_back(child);
      state.addLocations(parsed->locations, child);
    }
  }
  co_return false;
}

}  // namespace

Candidates makeSitemapCandidates(const std::optional<std::string>& explicitSitemapURL,
                                 const std::vector<std::string>& robotsSitemapURLs,
                                 const std::string& defaultSitemapURL) {
  Candidates candidates;
  candidates.truncated = robotsSitemapURLs.size() > maxRobotsCandidates;
  std::vector<std::string> raw;
  if (explicitSitemapURL) {
    std::string text = trimmed(*explicitSitemapURL);
    if (!text.empty()) raw.push_back(std::move(text));
  }
  const std::size_t robotsTaken = std::min(robotsSitemapURLs.size(), maxRobotsCandidates);
  raw.insert(raw.end(), robotsSitemapURLs.begin(),
             robotsSitemapURLs.begin() + static_cast<std::ptrdiff_t>(robotsTaken));
  raw.push_back(defaultSitemapURL);
  for (std::string& entry : raw) {
    if (entry.size() > maxCandidateBytes) {
      candidates.truncated = true;
      continue;
    }
    if (std::find(candidates.urls.begin(), candidates.urls.end(), entry) != candidates.urls.end()) {
      continue;
    }
    candidates.urls.push_back(std::move(entry));
  }
  return candidates;
}

std::string makeUserAgent(const std::optional<std::string>& bundleVersion) {
  constexpr std::string_view allowed =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.-";
  const std::string version = bundleVersion ? trimmed(*bundleVersion) : std::string();
  const bool usable = !version.empty() && version.find_first_not_of(allowed) == std::string::npos;
  return "Kavenna/" + (usable ? version : std::string(fallbackVersion));
}

std::string userAgent() {
#ifdef KVN_APP_VERSION
  return makeUserAgent(std::string(KVN_APP_VERSION));
#else
  return makeUserAgent(std::nullopt);
#endif
}

Task<SitemapDiscovery> discover(std::string domain, std::optional<std::string> explicitSitemapURL,
                                GuardedConnectionPolicy connectionPolicy,
                                std::chrono::milliseconds pause,
                                std::chrono::milliseconds timeLimit) {
  std::string baseText = trimmed(domain);
  if (baseText.find("://") == std::string::npos) baseText.insert(0, "https://");
  const std::optional<URLComponents> base = URLComponents::parse(baseText);
  if (!base) throw SitemapFetchError::invalidDomain(domain);

  const std::shared_ptr<CancellationState> cancellation = co_await currentCancellation();
  DiscoveryState state;
  state.connectionPolicy = std::move(connectionPolicy);
  state.pause = pause;
  state.deadline = Clock::now() + timeLimit;
  state.userAgent = userAgent();

  // robots.txt that could not be read (as opposed to one the site answers with an error
  // status) may have named sitemaps that are now missing.
  Task<FetchOutcome> robotsFetch =
      fetchData(appendingPathComponent(*base, "robots.txt"), maxRobotsBytes, state);
  const FetchOutcome robots = co_await std::move(robotsFetch);
  if (robots.lost) state.truncated = true;
  std::vector<std::string> robotsSitemaps;
  if (robots.bytes) robotsSitemaps = SitemapParser::sitemapURLs(decodeRobots(*robots.bytes));

  Candidates candidates = makeSitemapCandidates(explicitSitemapURL, robotsSitemaps,
                                                appendingPathComponent(*base, "sitemap.xml"));
  if (candidates.truncated) state.truncated = true;

  for (const std::string& candidate : candidates.urls) {
    if (cancellation->isCancelled() || state.isFull() || state.isOutOfTime()) {
      state.truncated = true;
      break;
    }
    if (!state.seen.insert(candidate).second) continue;
    Task<std::optional<SitemapParseResult>> reading = readSitemap(candidate, state);
    const std::optional<SitemapParseResult> parsed = co_await std::move(reading);
    if (!parsed) {
      if (state.budget.exhausted) {
        state.truncated = true;
        break;
      }
      continue;
    }
    if (parsed->kind == SitemapKind::urlset && !parsed->locations.empty()) {
      state.sitemapsRead.push_back(candidate);
      state.addLocations(parsed->locations, candidate);
    } else if (parsed->kind == SitemapKind::index) {
      state.sitemapsRead.push_back(candidate);
      Task<bool> following = readChildren(parsed->locations, state);
      if (co_await std::move(following)) break;
    }
  }

  SitemapDiscovery discovery{dedupe(state.pageURLs), state.truncated, dedupe(state.sitemapsRead)};
  if (discovery.pageURLs.empty()) {
    if (state.timedOut) throw SitemapFetchError::timedOut();
    if (state.refusedLocal) throw SitemapFetchError::localAddressRefused();
    throw SitemapFetchError::noSitemapFound();
  }
  discovery.localPageURLs = state.localPages(discovery.pageURLs);
  co_return discovery;
}

}  // namespace kvn::SitemapFetcher
