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
// nothing but what changed. An edit of many scattered runs, or one that brings many new items
// while as many leave (another folder, another sort, a search), is announced as one splice of
// the span that changed, in which every place keeps its entry and takes the row now at that
// place, since the grid view keeps the card of an entry it gets back within one announcement
// and has cards only for the places around its scroll position. Entries announce their changes
// only when the caller asks. Main thread only.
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
    // Entries given another item instead of a new entry being made.
    std::size_t reused = 0;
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
  // Gives the entry at `position` the state, keeping it for `takeUnannounced` when it differs.
  void setState(std::size_t position, const ItemCardState& state);
  // The entries whose content or state changed since the last call. Their changes are not
  // announced yet: a card bound to one shows what it showed until the caller announces the
  // change, so the caller can redraw the cards on screen first and the others over later frames.
  std::vector<Glib::RefPtr<ItemGridEntry>> takeUnannounced();

  // The most runs of entries taken out or put in that one refresh announces one by one; an edit
  // of more is announced as one replacement of the changed span.
  static constexpr std::size_t maximumEditRuns = 4;
  // An edit that brings more new items than this while as many leave is one replacement too.
  static constexpr std::size_t maximumNewItemsOneByOne = 8;

 private:
  // The number of runs of neighbouring entries the smallest edit takes out and puts in.
  std::size_t editRuns(const std::unordered_set<std::size_t>& stationary,
                       const std::vector<std::string>& newKeys) const;
  // Gives `entry` the row's content and state, keeping it for `takeUnannounced` when they
  // differ from what it held; whether they did.
  bool give(const Glib::RefPtr<ItemGridEntry>& entry, Row row);
  // Replaces the entries between the longest unchanged start and end with the rows between,
  // each place keeping its entry for the row now there, entries made only for the places by
  // which the span grows: one announcement.
  Changes replaceSpan(std::vector<Row> rows, const std::vector<std::string>& newKeys);

  Glib::RefPtr<Gio::ListStore<ItemGridEntry>> store_;
  // The key of each entry of the store, in the store's order: the item id, and for a second
  // item of the same id (a library can hold two records of one id) the id with its
  // occurrence, so every entry has a key of its own.
  std::vector<std::string> keys_;
  std::vector<Glib::RefPtr<ItemGridEntry>> unannounced_;
};

}  // namespace kvn
