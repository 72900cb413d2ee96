#include "KavennaApp/MainWindow/ItemGridModel.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "KavennaApp/MainWindow/LongestIncreasingRun.hpp"

namespace kvn {

namespace {

// Each row's key: its item id, with the occurrence appended from the second row of one id on.
std::vector<std::string> keysOf(const std::vector<ItemGridModel::Row>& rows) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  std::unordered_map<std::string, std::size_t> seen;
  for (const ItemGridModel::Row& row : rows) {
    const std::size_t occurrence = seen[row.content.id]++;
    keys.push_back(occurrence == 0 ? row.content.id
                                   : row.content.id + '\x1f' + std::to_string(occurrence));
  }
  return keys;
}

}  // namespace

ItemGridModel::ItemGridModel() : store_(Gio::ListStore<ItemGridEntry>::create()) {}

Glib::RefPtr<ItemGridEntry> ItemGridModel::entry(std::size_t position) const {
  return store_->get_item(static_cast<guint>(position));
}

std::optional<std::size_t> ItemGridModel::position(const std::string& itemID) const {
  const auto found = std::find(keys_.begin(), keys_.end(), itemID);
  if (found == keys_.end()) return std::nullopt;
  return static_cast<std::size_t>(found - keys_.begin());
}

bool ItemGridModel::give(const Glib::RefPtr<ItemGridEntry>& entry, Row row) {
  if (!entry->update(std::move(row.content), row.state, false)) return false;
  unannounced_.push_back(entry);
  return true;
}

void ItemGridModel::setState(std::size_t position, const ItemCardState& state) {
  const Glib::RefPtr<ItemGridEntry> changed = entry(position);
  if (changed->setState(state)) unannounced_.push_back(changed);
}

std::vector<Glib::RefPtr<ItemGridEntry>> ItemGridModel::takeUnannounced() {
  return std::exchange(unannounced_, {});
}

std::vector<std::string> ItemGridModel::itemIDs() const {
  std::vector<std::string> ids;
  ids.reserve(keys_.size());
  for (std::size_t index = 0; index < keys_.size(); ++index) ids.push_back(entry(index)->content().id);
  return ids;
}

ItemGridModel::Changes ItemGridModel::apply(std::vector<Row> rows) {
  Changes changes;
  const std::vector<std::string> newKeys = keysOf(rows);
  const std::unordered_set<std::string> staying(newKeys.begin(), newKeys.end());

  // Entries whose item stays, and of those the largest set that keeps its order: these stay
  // where they are, the other kept ones move.
  std::unordered_map<std::string, std::size_t> oldPositions;
  for (std::size_t index = 0; index < keys_.size(); ++index) oldPositions[keys_[index]] = index;
  std::vector<std::size_t> keptOldPositions;
  for (const std::string& key : newKeys) {
    if (const auto found = oldPositions.find(key); found != oldPositions.end()) {
      keptOldPositions.push_back(found->second);
    }
  }
  std::unordered_set<std::size_t> stationary;
  for (const std::size_t index : longestIncreasingRun(keptOldPositions)) {
    stationary.insert(keptOldPositions[index]);
  }

  // Every announcement makes the grid view place and bind the cards on screen anew, so an edit
  // of many scattered runs is announced as one replacement of the span between the unchanged
  // start and end of the list instead.
  const std::size_t newItems = newKeys.size() - keptOldPositions.size();
  const std::size_t leavingItems = keys_.size() - keptOldPositions.size();
  if (editRuns(stationary, newKeys) > maximumEditRuns ||
      std::min(newItems, leavingItems) > maximumNewItemsOneByOne) {
    return replaceSpan(std::move(rows), newKeys);
  }

  // Take out everything that leaves or moves, one run of neighbours at a time, from the end so
  // the positions before stay valid; the moving entries are put back below.
  std::unordered_map<std::string, Glib::RefPtr<ItemGridEntry>> moving;
  for (std::size_t end = keys_.size(); end > 0;) {
    if (stationary.count(end - 1)) {
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > 0 && !stationary.count(start - 1)) --start;
    for (std::size_t index = start; index < end; ++index) {
      if (staying.count(keys_[index])) {
        moving[keys_[index]] = entry(index);
      } else {
        ++changes.removed;
      }
    }
    store_->splice(static_cast<guint>(start), static_cast<guint>(end - start), {});
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(start),
                keys_.begin() + static_cast<std::ptrdiff_t>(end));
    end = start;
  }

  // Walk the new order: a stationary entry is updated in place; a run of rows in front of it
  // (new or moving entries) is put in with one splice.
  std::size_t position = 0;
  std::size_t row = 0;
  while (row < rows.size()) {
    if (position < keys_.size() && keys_[position] == newKeys[row]) {
      if (give(entry(position), std::move(rows[row]))) {
        ++changes.updated;
      }
      ++position;
      ++row;
      continue;
    }
    std::vector<Glib::RefPtr<ItemGridEntry>> additions;
    std::vector<std::string> addedKeys;
    while (row < rows.size() && !(position < keys_.size() && keys_[position] == newKeys[row])) {
      if (const auto found = moving.find(newKeys[row]); found != moving.end()) {
        if (give(found->second, std::move(rows[row]))) {
          ++changes.updated;
        }
        additions.push_back(found->second);
        ++changes.moved;
      } else {
        additions.push_back(ItemGridEntry::create(std::move(rows[row].content), rows[row].state));
        ++changes.inserted;
      }
      addedKeys.push_back(newKeys[row]);
      ++row;
    }
    store_->splice(static_cast<guint>(position), 0, additions);
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(position), addedKeys.begin(),
                 addedKeys.end());
    position += addedKeys.size();
  }
  return changes;
}

std::size_t ItemGridModel::editRuns(const std::unordered_set<std::size_t>& stationary,
                                    const std::vector<std::string>& newKeys) const {
  std::size_t runs = 0;
  // Runs taken out: neighbours that are not stationary.
  for (std::size_t index = 0; index < keys_.size(); ++index) {
    if (!stationary.count(index) && (index == 0 || stationary.count(index - 1))) ++runs;
  }
  // Runs put in: neighbours in the new order whose old entry is not stationary.
  std::unordered_set<std::string> stationaryKeys;
  for (const std::size_t index : stationary) stationaryKeys.insert(keys_[index]);
  bool inRun = false;
  for (const std::string& key : newKeys) {
    const bool put = !stationaryKeys.count(key);
    if (put && !inRun) ++runs;
    inRun = put;
  }
  return runs;
}

ItemGridModel::Changes ItemGridModel::replaceSpan(std::vector<Row> rows,
                                                  const std::vector<std::string>& newKeys) {
  Changes changes;
  std::size_t start = 0;
  while (start < keys_.size() && start < newKeys.size() && keys_[start] == newKeys[start]) {
    ++start;
  }
  std::size_t oldEnd = keys_.size();
  std::size_t newEnd = newKeys.size();
  while (oldEnd > start && newEnd > start && keys_[oldEnd - 1] == newKeys[newEnd - 1]) {
    --oldEnd;
    --newEnd;
  }
  for (std::size_t index = 0; index < keys_.size(); ++index) {
    if (index >= start && index < oldEnd) continue;
    const std::size_t row = index < start ? index : index - oldEnd + newEnd;
    if (give(entry(index), std::move(rows[row]))) ++changes.updated;
  }

  // Each place of the span keeps its entry and takes the row now at that place, whether its item
  // stayed or not: the grid view keeps the card of every entry it gets back, and has cards only
  // for the places around the scroll position. An item that stays keeps no entry of its own,
  // since an entry from further down the list than the grid has cards for would need a new card
  // at its new place while a kept one goes unused; a card here only shows another item.
  // Entries are made only for the places by which the span grows.
  std::vector<Glib::RefPtr<ItemGridEntry>> replacement;
  replacement.reserve(newEnd - start);
  for (std::size_t row = start; row < newEnd; ++row) {
    if (row < oldEnd) {
      const Glib::RefPtr<ItemGridEntry> kept = entry(row);
      const bool sameItem = keys_[row] == newKeys[row];
      if (give(kept, std::move(rows[row]))) ++(sameItem ? changes.updated : changes.reused);
      replacement.push_back(kept);
    } else {
      replacement.push_back(ItemGridEntry::create(std::move(rows[row].content), rows[row].state));
      ++changes.inserted;
    }
  }
  changes.removed = oldEnd > newEnd ? oldEnd - newEnd : 0;
  store_->splice(static_cast<guint>(start), static_cast<guint>(oldEnd - start), replacement);
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(start),
              keys_.begin() + static_cast<std::ptrdiff_t>(oldEnd));
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(start),
               newKeys.begin() + static_cast<std::ptrdiff_t>(start),
               newKeys.begin() + static_cast<std::ptrdiff_t>(newEnd));
  return changes;
}

}  // namespace kvn
