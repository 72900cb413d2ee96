#include "KVNCaptureKit/Engine/WebContentNetworkGuard.hpp"

#include <fmt/format.h>

#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn::WebContentNetworkGuard {

namespace {

constexpr std::string_view httpAnchor = "^https?://";
constexpr std::string_view webSocketAnchor = "^wss?://";
// The identifier's prefix; the version counts changes of the rule format.
constexpr std::string_view identifierPrefix = "Kavenna.network-v3-";

// FNV-1a, 64 bits.
constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;

std::map<std::string, std::shared_ptr<WebKitContentFilter>>& cache() {
  static std::map<std::string, std::shared_ptr<WebKitContentFilter>> lists;
  return lists;
}

std::size_t compilations = 0;

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(from, start);
    if (at == std::string_view::npos) break;
    result.append(text.substr(start, at - start));
    result.append(to);
    start = at + from.size();
  }
  result.append(text.substr(start));
  return result;
}

// Every character with a meaning in the engine's regular expressions, preceded by a backslash.
std::string regexLiteral(std::string_view text) {
  static constexpr std::string_view special = "\\^$.|?*+()[]{}";
  std::string result;
  for (const char c : text) {
    if (special.find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

std::int64_t defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

JSON rule(const std::string& filter, const char* type) {
  return JSON{{"action", {{"type", type}}},
              {"trigger", {{"url-filter", filter}, {"url-filter-is-case-sensitive", false}}}};
}

}  // namespace

const std::vector<std::string>& privateNetworkPatterns() {
  static const std::vector<std::string> patterns = [] {
    std::vector<std::string> list = {
        R"(^https?://169\.254\.[0-9]+\.[0-9]+.*)",
        R"(^https?://\[fe[89ab][0-9a-f]:.*)",
        R"(^https?://\[::ffff:.*)",
        R"(^https?://\[0:0:0:0:0:ffff:.*)",
        R"(^https?://\[::[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+\].*)",
        R"(^https?://\[64:ff9b:.*)",
        R"(^https?://localhost[:/].*)",
        R"(^https?://[^/]+\.localhost[:/].*)",
        R"(^https?://local[:/].*)",
        R"(^https?://[^/]+\.local[:/].*)",
        R"(^https?://localdomain[:/].*)",
        R"(^https?://[^/]+\.localdomain[:/].*)",
        R"(^https?://home\.arpa[:/].*)",
        R"(^https?://[^/]+\.home\.arpa[:/].*)",
        R"(^https?://0\.[0-9]+\.[0-9]+\.[0-9]+.*)",
        R"(^https?://10\.[0-9]+\.[0-9]+\.[0-9]+.*)",
        R"(^https?://127\.[0-9]+\.[0-9]+\.[0-9]+.*)",
        R"(^https?://100\.6[4-9]\.[0-9]+\.[0-9]+.*)",
        R"(^https?://100\.[7-9][0-9]\.[0-9]+\.[0-9]+.*)",
        R"(^https?://100\.1[01][0-9]\.[0-9]+\.[0-9]+.*)",
        R"(^https?://100\.12[0-7]\.[0-9]+\.[0-9]+.*)",
        R"(^https?://172\.1[6-9]\.[0-9]+\.[0-9]+.*)",
        R"(^https?://172\.2[0-9]\.[0-9]+\.[0-9]+.*)",
        R"(^https?://172\.3[01]\.[0-9]+\.[0-9]+.*)",
        R"(^https?://192\.168\.[0-9]+\.[0-9]+.*)",
        R"(^https?://198\.18\.[0-9]+\.[0-9]+.*)",
        R"(^https?://198\.19\.[0-9]+\.[0-9]+.*)",
        R"(^https?://\[::1\].*)",
        R"(^https?://\[f[cd][0-9a-f][0-9a-f]:.*)",
    };
    // The unspecified address reaches this machine like the loopback address.
    list.push_back(R"(^https?://\[::\].*)");
    // The local names followed by the root's dot ("localhost.") name the same hosts.
    for (std::size_t i = 0; i < fixedPatternCount; ++i) {
      if (list[i].find("[:/]") != std::string::npos) {
        list.push_back(replaceAll(list[i], "[:/]", R"(\.[:/])"));
      }
    }
    return list;
  }();
  return patterns;
}

std::string credentialVariant(std::string_view pattern) {
  std::string result = replaceAll(pattern, httpAnchor, "^https?://[^/@]+@");
  return replaceAll(result, webSocketAnchor, "^wss?://[^/@]+@");
}

std::string webSocketVariant(std::string_view pattern) {
  return replaceAll(pattern, httpAnchor, webSocketAnchor);
}

std::vector<std::string> exactAuthorizedOriginFilters(const CaptureNavigationScope& scope) {
  std::vector<std::string> filters;
  if (!scope.authorizedInternalScheme || !scope.authorizedInternalHost ||
      !scope.authorizedInternalPort) {
    return filters;
  }
  std::string host = *scope.authorizedInternalHost;
  if (host.find(':') != std::string::npos && !host.starts_with("[")) host = "[" + host + "]";
  const std::string escapedHost = regexLiteral(host);
  const std::int64_t port = *scope.authorizedInternalPort;
  const std::string& scheme = *scope.authorizedInternalScheme;
  const std::string webSocketScheme = scheme == "https" ? "wss" : "ws";
  for (const std::string& s : {scheme, webSocketScheme}) {
    const std::string base = regexLiteral(s) + "://" + escapedHost;
    std::vector<std::string> origins{base + ":" + std::to_string(port)};
    if (port == defaultPort(s)) origins.push_back(base);
    for (const auto& origin : origins) {
      filters.push_back("^" + origin + "$");
      filters.push_back("^" + origin + "/.*");
    }
  }
  return filters;
}

std::string authorizedInternalOriginCacheKey(const CaptureNavigationScope& scope) {
  if (!scope.authorizedInternalScheme || !scope.authorizedInternalHost ||
      !scope.authorizedInternalPort) {
    return "public";
  }
  return *scope.authorizedInternalScheme + "://" + *scope.authorizedInternalHost + ":" +
         std::to_string(*scope.authorizedInternalPort);
}

std::uint64_t stableHash(std::string_view key) {
  std::uint64_t hash = fnvOffsetBasis;
  for (const char c : key) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= fnvPrime;
  }
  return hash;
}

std::string ruleListIdentifier(std::string_view cacheKey) {
  return fmt::format("{}{:x}", identifierPrefix, stableHash(cacheKey));
}

std::string encodedRuleList(const CaptureNavigationScope& scope) {
  JSON rules = JSON::array();
  for (const bool webSocket : {false, true}) {
    for (const auto& pattern : privateNetworkPatterns()) {
      const std::string filter = webSocket ? webSocketVariant(pattern) : pattern;
      rules.push_back(rule(filter, "block"));
      rules.push_back(rule(credentialVariant(filter), "block"));
    }
  }
  for (const auto& filter : exactAuthorizedOriginFilters(scope)) {
    rules.push_back(rule(filter, "ignore-previous-rules"));
  }
  try {
    return rules.dump();
  } catch (const JSON::type_error& e) {
    throw WebContentNetworkGuardError(std::string("rule list is not valid UTF-8: ") + e.what());
  }
}

Task<std::shared_ptr<WebKitContentFilter>> compile(std::string identifier, std::string encoded) {
  ++compilations;
  co_return co_await awaitCallback<std::shared_ptr<WebKitContentFilter>>(
      [&identifier, &encoded](
          std::shared_ptr<AsyncCallGate<std::shared_ptr<WebKitContentFilter>>> gate) {
        WebKitContentFilter::compile(
            identifier, encoded,
            [gate](Outcome<std::shared_ptr<WebKitContentFilter>> outcome) {
              gate->resume(std::move(outcome));
            });
      });
}

Task<void> install(WebKitView& view, CaptureNavigationScope scope) {
  co_await checkCancellation();
  const std::string key = authorizedInternalOriginCacheKey(scope);
  const std::string identifier = ruleListIdentifier(key);
  if (const auto found = cache().find(key); found != cache().end()) {
    const auto list = found->second;
    co_await checkCancellation();
    list->applyAsOnlyFilter(view);
    co_return;
  }
  std::string encoded = encodedRuleList(scope);
  auto list = co_await compile(identifier, std::move(encoded));
  co_await checkCancellation();
  cache()[key] = list;
  co_await checkCancellation();
  list->applyAsOnlyFilter(view);
}

std::size_t cachedRuleListCount() { return cache().size(); }

std::size_t compilationCount() { return compilations; }

}  // namespace kvn::WebContentNetworkGuard
