#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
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
  // One item's searched fields in comparison form, in the order they are searched. Shared
  // between copies of an index, so copying an index to change one entry copies no text.
  struct Entry {
    std::string title;
    std::string url;
    std::optional<std::string> description;
    std::optional<std::string> bodyText;
  };
  using PreparedEntry = std::shared_ptr<const Entry>;

  LibrarySearchIndex() = default;
  explicit LibrarySearchIndex(const std::vector<ItemMetadata>& items);
  // An index of entries prepared with `prepare`, position by position.
  explicit LibrarySearchIndex(std::vector<PreparedEntry> entries);

  // The searched texts of one item in comparison form. Pure; safe on any thread, so a caller
  // can prepare many items in parallel.
  static PreparedEntry prepare(const ItemMetadata& item);

  // The number of items indexed.
  std::size_t size() const { return entries_.size(); }

  // Prepares the texts of `item` at `position`, replacing what was there; the index grows when
  // `position` is at or past its end.
  void update(std::size_t position, const ItemMetadata& item);
  // The same with an entry prepared already.
  void update(std::size_t position, PreparedEntry entry);

  // The positions, ascending, of the items that match the query with white space and line
  // breaks removed from both ends; every position when nothing is left of the query.
  std::vector<std::size_t> matchingPositions(std::string_view query) const;
  // The positions of `among` that match, in the order of `among`; all of them when nothing is
  // left of the query. Costs a search of those items only.
  std::vector<std::size_t> matchingPositions(std::string_view query,
                                             std::span<const std::size_t> among) const;

  // The items of `items` at the matching positions, in their order. `items` is the list the
  // index was built from (positions past its end are passed over).
  std::vector<ItemMetadata> filter(const std::vector<ItemMetadata>& items,
                                   std::string_view query) const;

 private:
  std::vector<PreparedEntry> entries_;
};

}  // namespace kvn
