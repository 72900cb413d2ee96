#include "KVNCore/Sites/SiteHierarchyOrdering.hpp"

#include <glib.h>

#include <algorithm>
#include <compare>
#include <memory>
#include <optional>

#include "KVNCore/Text/LocalizedStandardComparison.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn::SiteHierarchyOrdering {

namespace {

// The percent-decoded text when it is UTF-8, else none (a broken escape, an escaped NUL or
// bytes that are no UTF-8).
std::optional<std::string> decodedUTF8(const std::string& encoded) {
  const GCharPtr decoded(g_uri_unescape_string(encoded.c_str(), nullptr));
  if (!decoded || !g_utf8_validate(decoded.get(), -1, nullptr)) return std::nullopt;
  return std::string(decoded.get());
}

// The two values an item is ordered by besides its title, derived from its URL.
struct URLKey {
  std::vector<std::string> components;
  std::string query;
};

URLKey keyOf(const ItemMetadata& item) { return URLKey{pathComponents(item.url), query(item.url)}; }

// Path order: component by component, then the shorter path first.
std::weak_ordering comparePaths(const std::vector<std::string>& left,
                                const std::vector<std::string>& right) {
  const std::size_t shared = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const std::weak_ordering order = LocalizedStandardComparison::compare(left[i], right[i]);
    if (order != std::weak_ordering::equivalent) return order;
  }
  return left.size() <=> right.size();
}

// The item order. Queries compare equivalent exactly when they are canonically equivalent
// texts, so the titles are consulted exactly when the queries are equal.
std::weak_ordering compareItems(const URLKey& leftKey, const ItemMetadata& left,
                                const URLKey& rightKey, const ItemMetadata& right) {
  const std::weak_ordering byPath = comparePaths(leftKey.components, rightKey.components);
  if (byPath != std::weak_ordering::equivalent) return byPath;
  const std::weak_ordering byQuery =
      LocalizedStandardComparison::compare(leftKey.query, rightKey.query);
  if (byQuery != std::weak_ordering::equivalent) return byQuery;
  return LocalizedStandardComparison::compare(left.title, right.title);
}

}  // namespace

std::vector<std::string> pathComponents(std::string_view url) {
  const std::optional<URLComponents> components = URLComponents::parse(url);
  if (!components) return {std::string(url)};
  const std::string path = decodedUTF8(components->path).value_or(components->path);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) pieces.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string query(std::string_view url) {
  const std::optional<URLComponents> components = URLComponents::parse(url);
  if (!components || !components->query) return {};
  return decodedUTF8(*components->query).value_or(*components->query);
}

bool precedes(const ItemMetadata& left, const ItemMetadata& right) {
  return compareItems(keyOf(left), left, keyOf(right), right) == std::weak_ordering::less;
}

std::vector<ItemMetadata> sorted(const std::vector<ItemMetadata>& items) {
  // The URL keys are derived once per item rather than at every comparison; the order is the
  // same.
  std::vector<URLKey> keys;
  keys.reserve(items.size());
  for (const ItemMetadata& item : items) keys.push_back(keyOf(item));
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    return compareItems(keys[left], items[left], keys[right], items[right]) ==
           std::weak_ordering::less;
  });
  std::vector<ItemMetadata> result;
  result.reserve(items.size());
  for (std::size_t index : order) result.push_back(items[index]);
  return result;
}

}  // namespace kvn::SiteHierarchyOrdering
