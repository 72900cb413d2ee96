#include "KVNCore/Library/LibrarySearchIndex.hpp"

#include <numeric>

#include "KVNCore/Library/LibrarySearch.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"

namespace kvn {

LibrarySearchIndex::LibrarySearchIndex(const std::vector<ItemMetadata>& items) {
  entries_.reserve(items.size());
  for (const ItemMetadata& item : items) entries_.push_back(entryOf(item));
}

LibrarySearchIndex::Entry LibrarySearchIndex::entryOf(const ItemMetadata& item) {
  Entry entry{.title = LibrarySearch::comparisonForm(item.title),
              .url = LibrarySearch::comparisonForm(item.url),
              .description = std::nullopt,
              .bodyText = std::nullopt};
  if (item.description) entry.description = LibrarySearch::comparisonForm(*item.description);
  if (item.content && item.content->bodyText) {
    entry.bodyText = LibrarySearch::comparisonForm(*item.content->bodyText);
  }
  return entry;
}

void LibrarySearchIndex::update(std::size_t position, const ItemMetadata& item) {
  if (position >= entries_.size()) entries_.resize(position + 1);
  entries_[position] = entryOf(item);
}

std::vector<std::size_t> LibrarySearchIndex::matchingPositions(std::string_view query) const {
  std::vector<std::size_t> positions;
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(query);
  if (trimmed.empty()) {
    positions.resize(entries_.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    return positions;
  }
  const std::string needle = LibrarySearch::comparisonForm(trimmed);
  const auto contains = [&](std::string_view text) {
    return LibrarySearch::comparisonFormContains(text, needle);
  };
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    const Entry& entry = entries_[position];
    if (contains(entry.title) || contains(entry.url) ||
        (entry.description && contains(*entry.description)) ||
        (entry.bodyText && contains(*entry.bodyText))) {
      positions.push_back(position);
    }
  }
  return positions;
}

std::vector<ItemMetadata> LibrarySearchIndex::filter(const std::vector<ItemMetadata>& items,
                                                     std::string_view query) const {
  std::vector<ItemMetadata> result;
  for (std::size_t position : matchingPositions(query)) {
    if (position < items.size()) result.push_back(items[position]);
  }
  return result;
}

}  // namespace kvn
