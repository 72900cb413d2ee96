/*
 * Applies a tag change across the library through one loop, editItems, which takes a test for
 * picking candidates and an edit that reports whether it changed the record. Rename and removal
 * pick by tag name through editItemsCarrying, while the legacy cleanup picks by tag origin. The
 * test sees the record in memory and the edit sees the one on disk, which may differ, so each edit
 * decides again whether there is work to do.
 */
#include "KavennaApp/Library/LibraryTagOperations.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "KVNCore/Library/ManualTagPolicy.hpp"

namespace kvn::LibraryTagOperations {

namespace {

bool carriesTag(const ItemMetadata& item, const std::string& name) {
  return std::any_of(item.tags.begin(), item.tags.end(),
                     [&](const ItemTag& tag) { return tag.name == name; });
}

// Runs `edit` on a fresh load of every loaded item that `concerns`, saving those it changed.
// `edit` changes the record and says whether there is anything to save. An item that no longer
// loads counts as a failure when `loadFailureCounts`, else it is passed over.
Outcome editItems(const LibraryStore& store, const std::vector<LibraryItem>& items,
                  const std::function<bool(const ItemMetadata&)>& concerns,
                  const std::function<bool(ItemMetadata&)>& edit, bool loadFailureCounts) {
  Outcome outcome;
  for (const LibraryItem& loaded : items) {
    // Tested on the record in memory, so items that are not concerned cost no disk read.
    if (!concerns(*loaded)) continue;
    std::optional<ItemMetadata> item;
    try {
      item = store.loadItem(loaded->id);
    } catch (const std::exception&) {
      if (loadFailureCounts) ++outcome.failures;
      continue;
    }
    // An unchanged record is not written and counts neither as changed nor as a failure.
    if (!edit(*item)) continue;
    try {
      store.saveItem(*item);
      // Reached only when the save did not throw, so an item is never counted both as changed and
      // as failed.
      ++outcome.changed;
    } catch (const std::exception&) {
      ++outcome.failures;
    }
  }
  return outcome;
}

Outcome editItemsCarrying(const LibraryStore& store, const std::vector<LibraryItem>& items,
                          const std::string& name,
                          const std::function<bool(ItemMetadata&)>& edit) {
  return editItems(
      store, items, [&](const ItemMetadata& item) { return carriesTag(item, name); }, edit, true);
}

}  // namespace

Outcome renameTag(const LibraryStore& store, const std::vector<LibraryItem>& items,
                  const std::string& oldName, const std::string& newName) {
  return editItemsCarrying(store, items, oldName, [&](ItemMetadata& item) {
    // Matches both names, so an item that already has the new tag ends up with one and not two.
    const auto named = [&](const ItemTag& tag) {
      return tag.name == oldName || tag.name == newName;
    };
    // Without this check, a record that has only `newName` by now would be rewritten with that tag
    // moved to the end.
    if (!carriesTag(item, oldName)) return false;
    const auto first = std::find_if(item.tags.begin(), item.tags.end(), named);
    const bool anyManual = std::any_of(item.tags.begin(), item.tags.end(), [&](const ItemTag& tag) {
      return named(tag) && tag.origin == TagOrigin::manual;
    });
    // Read before the erase below, which invalidates `first`. The check above guarantees that
    // `first` points at a tag. An automatic `oldName` beside a manual `newName` becomes one manual
    // `newName`.
    const TagOrigin origin = anyManual ? TagOrigin::manual : first->origin;
    std::erase_if(item.tags, named);
    item.tags.push_back(ItemTag{.name = newName, .origin = origin});
    return true;
  });
}

Outcome removeTagEverywhere(const LibraryStore& store, const std::vector<LibraryItem>& items,
                            const std::string& name) {
  return editItemsCarrying(store, items, name, [&](ItemMetadata& item) {
    // erase_if returns how many tags went; zero means the stored record no longer has the name,
    // and the save is skipped.
    return std::erase_if(item.tags, [&](const ItemTag& tag) { return tag.name == name; }) > 0;
  });
}

Outcome stripLegacyAutoTags(const LibraryStore& store, const std::vector<LibraryItem>& items) {
  const auto hasAutomaticTags = [](const ItemMetadata& item) {
    // The filter only drops tags, so a shorter result means that at least one was automatic.
    return ManualTagPolicy::manualOnly(item.tags).size() != item.tags.size();
  };
  return editItems(
      store, items, hasAutomaticTags,
      [&](ItemMetadata& item) {
        // Checked again on the fresh record, so one that has been stripped since it was loaded is
        // not saved again.
        if (!hasAutomaticTags(item)) return false;
        item.tags = ManualTagPolicy::manualOnly(item.tags);
        return true;
      },
      false);
}

}  // namespace kvn::LibraryTagOperations
