#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// The searched texts of a list of loaded items (title, URL, description and body text), put
// into the comparison form of LibrarySearch once, so that a search over the whole library is a
// plain byte search. It finds exactly the items LibrarySearch::filter finds, in the same order.
//
// Case folding and composition cost far more than the search itself, and the library window
// searches at every typed character: the caller builds the index when it loads the items
// (possibly on a worker thread) and updates one entry when it refreshes one item. The index keeps
// no reference to the items. Searching is safe from several threads while nothing updates it.
class LibrarySearchIndex {
 public:
  LibrarySearchIndex() = default;
  explicit LibrarySearchIndex(const std::vector<ItemMetadata>& items);

  // The number of items indexed.
  std::size_t size() const { return entries_.size(); }

  // Prepares the texts of `item` at `position`, replacing what was there; the index grows when
  // `position` is at or past its end.
  void update(std::size_t position, const ItemMetadata& item);

  // The positions, ascending, of the items that match the query with white space and line
  // breaks removed from both ends; every position when nothing is left of the query.
  std::vector<std::size_t> matchingPositions(std::string_view query) const;

  // The items of `items` at the matching positions, in their order. `items` is the list the
  // index was built from (positions past its end are passed over).
  std::vector<ItemMetadata> filter(const std::vector<ItemMetadata>& items,
                                   std::string_view query) const;

 private:
  // One item's searched fields in comparison form, in the order they are searched.
  struct Entry {
    std::string title;
    std::string url;
    std::optional<std::string> description;
    std::optional<std::string> bodyText;
  };

  static Entry entryOf(const ItemMetadata& item);

  std::vector<Entry> entries_;
};

}  // namespace kvn
