/*
 * Takes a capture link apart in steps, each of which ends in a refusal if it fails: length,
 * scheme, host, path, query item, and last the page address inside. The length test comes before
 * any parsing, so an overlong link costs nothing.
 */
#include "KVNCore/URL/CaptureURLSchemePolicy.hpp"

#include <algorithm>
#include <vector>

#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"

namespace kvn::CaptureURLSchemePolicy {

namespace {

std::string asciiLowercased(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace

std::optional<std::string> acceptedCaptureURL(std::string_view url) {
  // The link is checked as bytes; a link is ASCII text, where a character is one byte.
  if (url.size() > maxIncomingURLLength) return std::nullopt;
  const std::optional<URLComponents> link = URLComponents::parse(url);
  if (!link || link->lowercasedScheme() != scheme) return std::nullopt;
  const std::optional<std::string> host = link->resolvedHost();
  if (!host || asciiLowercased(*host) != captureHost) return std::nullopt;
  if (!link->path.empty() && link->path != "/") return std::nullopt;

  const std::optional<std::vector<URLComponents::QueryItem>> items = link->queryItems();
  if (!items) return std::nullopt;
  const auto isURLItem = [](const URLComponents::QueryItem& item) {
    return item.name == urlQueryName;
  };
  // A second "url" item refuses the link instead of leaving open which address counts; items with
  // other names are ignored.
  if (std::count_if(items->begin(), items->end(), isURLItem) != 1) return std::nullopt;
  const auto item = std::find_if(items->begin(), items->end(), isURLItem);
  // The value may be absent or empty; both are refused before it is dereferenced.
  if (!item->value || item->value->empty()) return std::nullopt;
  const std::string& target = *item->value;
  if (!URLComponents::parse(target)) return std::nullopt;
  if (!HostSafetyPolicy::isAllowedCaptureURL(target)) return std::nullopt;
  return target;
}

}  // namespace kvn::CaptureURLSchemePolicy
