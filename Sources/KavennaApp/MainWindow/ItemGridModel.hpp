#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <giomm/liststore.h>

#include "KavennaApp/MainWindow/ItemCardContent.hpp"
#include "KavennaApp/MainWindow/ItemGridEntry.hpp"

namespace kvn {

// The list behind the item grid. Each refresh hands it the whole list of cards to show, and it
// changes its list by the smallest edit it finds, keyed by item id: entries of items that stay
// are kept (updated in place when their content or state changed), items that left are
// removed, new ones inserted, and only items that moved against the others are taken out and
// put back. The grid view therefore keeps its scroll position and its bound cards, and rebinds
// nothing but what changed. An edit of many scattered runs (another folder, another sort) is
// announced as one splice of the span that changed, still handing back the entries of the items
// that stay, since the grid view places its cards anew at every announcement. Main thread only.
class ItemGridModel {
 public:
  struct Row {
    ItemCardContent content;
    ItemCardState state;
  };

  // What one refresh did, for tests and measurements.
  struct Changes {
    std::size_t inserted = 0;
    std::size_t removed = 0;
    // Entries kept but taken out and put back in another place.
    std::size_t moved = 0;
    // Entries kept whose content or state changed.
    std::size_t updated = 0;
    bool operator==(const Changes&) const = default;
  };

  ItemGridModel();

  const Glib::RefPtr<Gio::ListStore<ItemGridEntry>>& store() const { return store_; }
  std::size_t size() const { return keys_.size(); }
  Glib::RefPtr<ItemGridEntry> entry(std::size_t position) const;
  // The position of the first entry of the item; none when the item is not in the list.
  std::optional<std::size_t> position(const std::string& itemID) const;
  // The item ids of the entries, in order.
  std::vector<std::string> itemIDs() const;

  // Makes the list show `rows`, in their order.
  Changes apply(std::vector<Row> rows);

  // The most runs of entries taken out or put in that one refresh announces one by one; an edit
  // of more is announced as one replacement of the changed span.
  static constexpr std::size_t maximumEditRuns = 4;

 private:
  // The number of runs of neighbouring entries the smallest edit takes out and puts in.
  std::size_t editRuns(const std::unordered_set<std::size_t>& stationary,
                       const std::vector<std::string>& newKeys) const;
  // Replaces the entries between the longest unchanged start and end with the rows between,
  // handing back the entries of items that stay: one announcement.
  Changes replaceSpan(std::vector<Row> rows, const std::vector<std::string>& newKeys);

  Glib::RefPtr<Gio::ListStore<ItemGridEntry>> store_;
  // The key of each entry of the store, in the store's order: the item id, and for a second
  // item of the same id (a library can hold two records of one id) the id with its
  // occurrence, so every entry has a key of its own.
  std::vector<std::string> keys_;
};

}  // namespace kvn
