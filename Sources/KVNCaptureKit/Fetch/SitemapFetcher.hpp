#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNCaptureKit/Fetch/SitemapDiscovery.hpp"
#include "KVNCaptureKit/Fetch/SitemapFetchError.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

// Lists a site's pages from its sitemaps: reads robots.txt for sitemap lines, tries the explicit
// sitemap, those of robots.txt and the default "sitemap.xml" at the site's root, and follows
// sitemap indexes one level deep. Every fetch goes through the guarded loader, is limited in
// size and is charged to one budget for the whole discovery; every document goes through
// SitemapParser. Log lines go to the capture category and begin with "sitemap: ".
namespace SitemapFetcher {

// Seconds to wait for a connection and between two arrivals of data of one fetch.
inline constexpr double timeoutSeconds = 15;
// Seconds for one whole fetch: twice the request time-out, so a slow but steady server still
// delivers a sitemap of the largest size.
inline constexpr double resourceTimeoutSeconds = 30;
// The largest response accepted for one sitemap: the most the parser reads of a document.
inline constexpr std::int64_t maxBytes = 20'971'520;
// The largest robots.txt accepted: the most the robots reader looks at.
inline constexpr std::int64_t maxRobotsBytes = 524'288;
// The most page URLs one discovery offers; the list is reviewed by the user in full.
inline constexpr std::int64_t maxURLs = 5000;
// The most sitemaps fetched from indexes in one discovery; with the pause below a full run
// takes about half a minute, which a user waiting for the list still accepts.
inline constexpr int maxChildSitemapFetches = 50;
// Most sitemap lines of robots.txt taken as candidates; the robots reader stops there too.
inline constexpr std::size_t maxRobotsCandidates = 50;
// Longest candidate text, in UTF-8 bytes; the parser keeps no longer location either.
inline constexpr std::size_t maxCandidateBytes = 8192;
// The pause between two fetches of child sitemaps, so a discovery never hammers a site.
inline constexpr std::chrono::milliseconds childFetchPause{500};
// The longest one discovery may take, waits and transfers together: a full run of 50 child
// sitemaps with its pauses takes about half a minute on a steady site, and a site that sends a
// byte now and then must not keep the user waiting for many minutes. What was found by then is
// offered, marked incomplete.
inline constexpr std::chrono::milliseconds discoveryTimeLimit{120'000};
// The version sent when the build names none that fits in a header.
inline constexpr std::string_view fallbackVersion = "1.0";

// The sitemaps a discovery tries, in order, and whether a robots entry was left out.
struct Candidates {
  std::vector<std::string> urls;
  bool truncated = false;
};

// Discovers the page URLs of `domain` (a host, or an address whose scheme is kept), trying
// `explicitSitemapURL` first when given. Never ends with a cancellation: a cancelled discovery
// returns what it had found, and so does one that reaches `timeLimit`. The task's error is
// always a SitemapFetchError: `invalidDomain` when the domain does not parse as a URL, and when
// no page URL was found `timedOut` if a fetch timed out or the time limit ended the search,
// `localAddressRefused` if a fetch was refused for a local or private address, else
// `noSitemapFound`. A page on a local
// host that a sitemap on a public host lists is kept in `localPageURLs` as well.
//
// `connectionPolicy`, `pause` and `timeLimit` are test seams; the defaults are the program's.
Task<SitemapDiscovery> discover(std::string domain, std::optional<std::string> explicitSitemapURL,
                                GuardedConnectionPolicy connectionPolicy = {},
                                std::chrono::milliseconds pause = childFetchPause,
                                std::chrono::milliseconds timeLimit = discoveryTimeLimit);

// The candidates: the explicit URL trimmed (when not empty), the first 50 robots entries and the
// default URL, each text once, entries over 8,192 bytes dropped. `truncated` is set when robots
// entries or overlong entries were left out.
Candidates makeSitemapCandidates(const std::optional<std::string>& explicitSitemapURL,
                                 const std::vector<std::string>& robotsSitemapURLs,
                                 const std::string& defaultSitemapURL);

// The "User-Agent" header for a build of version `bundleVersion`: "Kavenna/" and the version
// trimmed when it is made of letters, digits, "." and "-" only, else "Kavenna/1.0".
std::string makeUserAgent(const std::optional<std::string>& bundleVersion);

// The "User-Agent" header of every fetch, for this build.
std::string userAgent();

}  // namespace SitemapFetcher

}  // namespace kvn
