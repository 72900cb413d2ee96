/*
 * Keeps one prepared entry per item, addressed by the item's position in the caller's list, and
 * searches these instead of the items. Texts are folded when an entry is prepared and the query
 * once per search, so the loop over the entries only compares bytes. Results are positions, which
 * filter turns back into items; this works only while the caller's list and the index keep the
 * same order.
 */
#include "KVNCore/Library/LibrarySearchIndex.hpp"

#include <numeric>

#include "KVNCore/Library/LibrarySearch.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"

namespace kvn {

LibrarySearchIndex::LibrarySearchIndex(const std::vector<ItemMetadata>& items) {
  entries_.reserve(items.size());
  for (const ItemMetadata& item : items) entries_.push_back(prepare(item));
}

// Takes the entries as they are; a null one is allowed and is passed over by a search with text in
// it.
LibrarySearchIndex::LibrarySearchIndex(std::vector<PreparedEntry> entries)
    : entries_(std::move(entries)) {}

LibrarySearchIndex::PreparedEntry LibrarySearchIndex::prepare(const ItemMetadata& item) {
  Entry entry{.title = LibrarySearch::comparisonForm(item.title),
              .url = LibrarySearch::comparisonForm(item.url),
              .description = std::nullopt,
              .bodyText = std::nullopt};
  if (item.description) entry.description = LibrarySearch::comparisonForm(*item.description);
  if (item.content && item.content->bodyText) {
    entry.bodyText = LibrarySearch::comparisonForm(*item.content->bodyText);
  }
  return std::make_shared<const Entry>(std::move(entry));
}

void LibrarySearchIndex::update(std::size_t position, const ItemMetadata& item) {
  update(position, prepare(item));
}

void LibrarySearchIndex::update(std::size_t position, PreparedEntry entry) {
  // The gap is filled with null entries: updating position 5 of an index of 3 leaves positions 3
  // and 4 empty.
  if (position >= entries_.size()) entries_.resize(position + 1);
  entries_[position] = std::move(entry);
}

std::vector<std::size_t> LibrarySearchIndex::matchingPositions(std::string_view query) const {
  std::vector<std::size_t> all(entries_.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  return matchingPositions(query, all);
}

std::vector<std::size_t> LibrarySearchIndex::matchingPositions(
    std::string_view query, std::span<const std::size_t> among) const {
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(query);
  // Returned before any entry is looked at, so positions without an entry are included here.
  if (trimmed.empty()) return std::vector<std::size_t>(among.begin(), among.end());
  std::vector<std::size_t> positions;
  const std::string needle = LibrarySearch::comparisonForm(trimmed);
  const auto contains = [&](std::string_view text) {
    return LibrarySearch::comparisonFormContains(text, needle);
  };
  for (std::size_t position : among) {
    // A position past the end, or one the index grew past without an entry, matches nothing.
    if (position >= entries_.size() || !entries_[position]) continue;
    const Entry& entry = *entries_[position];
    // Each field is searched on its own, so no match can span two of them.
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
    // The index may have grown past the list it is given.
    if (position < items.size()) result.push_back(items[position]);
  }
  return result;
}

}  // namespace kvn
