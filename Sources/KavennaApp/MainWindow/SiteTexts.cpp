/*
 * Selects the items of one site by host, orders them by URL hierarchy and joins one field of each
 * into text with a line for each page.
 */
#include "KavennaApp/MainWindow/SiteTexts.hpp"

#include "KVNCore/Sites/SiteHierarchyOrdering.hpp"
#include "KVNCore/URL/URLHostKey.hpp"

namespace kvn::SiteTexts {

namespace {

// The field callback picks the text, so URLs and titles share one order and line up line by line.
template <typename Field>
std::string joinedLines(const LibraryItemList& items, const std::string& domain, Field field) {
  std::string text;
  // A flag rather than a test for empty text, which would lose the line break after an empty first
  // title.
  bool first = true;
  for (const ItemMetadata& item : siteItemsSortedByHierarchy(items, domain)) {
    if (!first) text += '\n';
    text += field(item);
    first = false;
  }
  return text;
}

}  // namespace

std::vector<ItemMetadata> siteItemsSortedByHierarchy(const LibraryItemList& items,
                                                     const std::string& domain) {
  std::vector<ItemMetadata> kept;
  // A null list counts as having no items.
  if (!items) return kept;
  for (const LibraryItem& item : *items) {
    if (URLHostKey::fromURLString(item->url) == domain) kept.push_back(*item);
  }
  return SiteHierarchyOrdering::sorted(kept);
}

std::string siteURLs(const LibraryItemList& items, const std::string& domain) {
  return joinedLines(items, domain, [](const ItemMetadata& item) { return item.url; });
}

std::string siteTitles(const LibraryItemList& items, const std::string& domain) {
  return joinedLines(items, domain, [](const ItemMetadata& item) { return item.title; });
}

}  // namespace kvn::SiteTexts
