/*
 * Keeps two sequences in step: tags_, with an entry for every tag, and store_, which the list view
 * reads and which may hold only the first listedTags_ of them. setTags() compares names, works out
 * the splices and applies them through spliceTags(), which changes both sequences;
 * showTagSection() and fill() change only the store. After a splice of the tags or a change of the
 * section, keepFilling() starts or stops the gradual listing to match what is left.
 */
#include "KavennaApp/MainWindow/SidebarListModel.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "KavennaApp/MainWindow/LongestIncreasingRun.hpp"

namespace kvn {

SidebarListModel::SidebarListModel(const std::vector<Gtk::Widget*>& leading,
                                   Gtk::Widget& tagHeader, Gtk::Widget& untagged)
    : store_(Gio::ListStore<SidebarEntry>::create()),
      leadingCount_(leading.size()),
      header_(SidebarEntry::create(tagHeader)),
      untagged_(SidebarEntry::create(untagged)) {
  // Only the leading rows are listed at first; the header and untagged entries wait for
  // showTagSection().
  Entries entries;
  for (Gtk::Widget* widget : leading) entries.push_back(SidebarEntry::create(*widget));
  store_->splice(0, 0, entries);
}

bool SidebarListModel::hasNames(const std::vector<TagGroup>& tags) const {
  // The sizes are compared first because std::equal reads as many entries from tags_ as `tags`
  // has.
  return tags.size() == tags_.size() &&
         std::equal(tags.begin(), tags.end(), tags_.begin(),
                    [](const TagGroup& tag, const Glib::RefPtr<SidebarEntry>& entry) {
                      return tag.name == entry->tag().name;
                    });
}

void SidebarListModel::setTags(const std::vector<TagGroup>& tags,
                               const std::set<std::string>& selected) {
  const auto marked = [&selected](const TagGroup& tag) { return selected.contains(tag.name); };
  if (hasNames(tags)) {
    // The usual change: counts or marks, or nothing.
    for (std::size_t index = 0; index < tags.size(); ++index) {
      tags_[index]->update(tags[index].count, marked(tags[index]));
    }
    return;
  }

  // The entries kept in place are the longest run of old entries whose tags come in the same
  // order in the new list; a tag whose count moved it up or down the list goes and comes.
  std::unordered_map<std::string_view, std::size_t> newPosition;
  // The keys are views into the names in `tags`, which outlives the map.
  newPosition.reserve(tags.size());
  for (std::size_t index = 0; index < tags.size(); ++index) {
    newPosition.emplace(tags[index].name, index);
  }
  // These two run in parallel: an old index and the new index of the same tag. From a, b, c to b,
  // c, a they hold 0, 1, 2 and 2, 0, 1; the longest rising run is 0, 1, so b and c are kept and a
  // moves.
  std::vector<std::size_t> stayingOld;
  std::vector<std::size_t> stayingNew;
  for (std::size_t index = 0; index < tags_.size(); ++index) {
    if (const auto found = newPosition.find(tags_[index]->tag().name);
        found != newPosition.end()) {
      stayingOld.push_back(index);
      stayingNew.push_back(found->second);
    }
  }
  std::vector<bool> oldKept(tags_.size(), false);
  std::vector<bool> newKept(tags.size(), false);
  for (const std::size_t run : longestIncreasingRun(stayingNew)) {
    oldKept[stayingOld[run]] = true;
    newKept[stayingNew[run]] = true;
  }

  // The k-th kept old entry stands for the k-th kept new tag; between two kept ones, the old
  // entries that went and the new tags that came are one splice.
  struct Splice {
    std::size_t position;
    std::size_t removed;
    std::size_t firstNew;
    std::size_t insertedCount;
  };
  std::vector<Splice> splices;
  std::size_t oldIndex = 0;
  std::size_t newIndex = 0;
  std::size_t position = 0;
  // Each pass gathers one gap, then steps over one kept pair. For a, b, c to b, c, a, the first
  // pass removes one entry at 0, the second finds nothing, and the third inserts one at 2.
  while (oldIndex < oldKept.size() || newIndex < tags.size()) {
    Splice splice{.position = position, .removed = 0, .firstNew = newIndex, .insertedCount = 0};
    for (; oldIndex < oldKept.size() && !oldKept[oldIndex]; ++oldIndex) ++splice.removed;
    for (; newIndex < tags.size() && !newKept[newIndex]; ++newIndex) ++splice.insertedCount;
    if (splice.removed > 0 || splice.insertedCount > 0) splices.push_back(splice);
    // Positions count in the list as the earlier splices leave it, so insertions move them on and
    // removals do not. The splices must therefore be applied first to last.
    position += splice.insertedCount;
    if (oldIndex < oldKept.size() && newIndex < tags.size()) {
      ++oldIndex;
      ++newIndex;
      ++position;
    }
  }
  if (splices.size() > maximumSplices) {
    replaceChangedSpan(tags, selected);
    return;
  }
  // A tag that moved keeps its entry in its new place.
  std::unordered_map<std::string_view, Glib::RefPtr<SidebarEntry>> moving;
  // Collected before any splice, because the map's references keep the moved entries alive between
  // leaving one place and entering another. The keys view names inside those same entries.
  for (std::size_t index = 0; index < tags_.size(); ++index) {
    if (!oldKept[index]) moving.emplace(tags_[index]->tag().name, tags_[index]);
  }
  for (const Splice& splice : splices) {
    Entries inserted;
    inserted.reserve(splice.insertedCount);
    for (std::size_t index = splice.firstNew; index < splice.firstNew + splice.insertedCount;
         ++index) {
      const auto found = moving.find(tags[index].name);
      inserted.push_back(found != moving.end()
                             ? found->second
                             : SidebarEntry::create(tags[index], marked(tags[index])));
    }
    spliceTags(splice.position, splice.removed, std::move(inserted));
  }
  // tags_ now has the order of `tags`, so equal indexes are the same tag. Kept and moved entries
  // still carry their old counts and marks; entries just created already match and emit nothing.
  for (std::size_t index = 0; index < tags.size(); ++index) {
    tags_[index]->update(tags[index].count, marked(tags[index]));
  }
}

void SidebarListModel::replaceChangedSpan(const std::vector<TagGroup>& tags,
                                          const std::set<std::string>& selected) {
  const auto sameName = [](const TagGroup& tag, const Glib::RefPtr<SidebarEntry>& entry) {
    return tag.name == entry->tag().name;
  };
  // Trims the common start and the common end. From a, b, c, d to a, c, b, d both are 1, and a
  // single splice at 1 replaces b, c with c, b.
  std::size_t start = 0;
  while (start < tags.size() && start < tags_.size() && sameName(tags[start], tags_[start])) {
    ++start;
  }
  std::size_t end = 0;
  // The end is counted only within what the start left over, so the two never overlap and the
  // sizes computed below cannot wrap below zero.
  while (end < tags.size() - start && end < tags_.size() - start &&
         sameName(tags[tags.size() - 1 - end], tags_[tags_.size() - 1 - end])) {
    ++end;
  }
  // The entries of the tags that stay within the span are handed back in their new places, so
  // the list keeps the rows bound to them.
  std::unordered_map<std::string_view, Glib::RefPtr<SidebarEntry>> spanEntries;
  for (std::size_t index = start; index < tags_.size() - end; ++index) {
    spanEntries.emplace(tags_[index]->tag().name, tags_[index]);
  }
  Entries replacement;
  replacement.reserve(tags.size() - end - start);
  for (std::size_t index = start; index < tags.size() - end; ++index) {
    const TagGroup& tag = tags[index];
    if (const auto found = spanEntries.find(tag.name); found != spanEntries.end()) {
      replacement.push_back(found->second);
      // An entry is handed out once; a name that came twice would get a new entry the second time.
      spanEntries.erase(found);
    } else {
      replacement.push_back(SidebarEntry::create(tag, selected.contains(tag.name)));
    }
  }
  spliceTags(start, tags_.size() - end - start, std::move(replacement));
  for (std::size_t index = 0; index < tags.size(); ++index) {
    tags_[index]->update(tags[index].count, selected.contains(tags[index].name));
  }
}

// Replaces `removed` tags at `position` in the store, as far as they are listed, and then in
// tags_. With 40 of 100 tags listed, removing 5 at 38 and inserting 1 takes 2 from the store, adds
// 1 and leaves 39 listed. At 40 or later the store is untouched, and fill() brings the tags in its
// turn.
void SidebarListModel::spliceTags(std::size_t position, std::size_t removed, Entries inserted) {
  if (tagsListed_) {
    // The list holds the first `listedTags_` tags: the part of the splice inside them reaches
    // the list, and they stay the first tags of the new list. A list of every tag takes the
    // whole splice.
    const bool allListed = listedTags_ == tags_.size();
    if (allListed || position < listedTags_) {
      const std::size_t listedRemoved = allListed ? removed : std::min(removed, listedTags_ - position);
      store_->splice(tagsStart() + static_cast<unsigned>(position),
                     static_cast<unsigned>(listedRemoved), inserted);
      listedTags_ = listedTags_ - listedRemoved + inserted.size();
    }
  }
  const auto at = tags_.begin() + static_cast<std::ptrdiff_t>(position);
  tags_.erase(at, at + static_cast<std::ptrdiff_t>(removed));
  // The position is worked out again because the erase invalidated `at`. The entries are moved
  // from only here, after the store has taken its references.
  tags_.insert(tags_.begin() + static_cast<std::ptrdiff_t>(position),
               std::make_move_iterator(inserted.begin()), std::make_move_iterator(inserted.end()));
  keepFilling();
}

// The order built here, header, untagged row, tags, is the one tagsStart() counts on.
SidebarListModel::Entries SidebarListModel::sectionEntries(bool header, bool tags,
                                                           std::size_t tagCount) const {
  Entries entries;
  if (!header) return entries;
  entries.push_back(header_);
  if (!tags) return entries;
  entries.reserve(tagCount + 2);
  entries.push_back(untagged_);
  entries.insert(entries.end(), tags_.begin(),
                 tags_.begin() + static_cast<std::ptrdiff_t>(tagCount));
  return entries;
}

void SidebarListModel::showTagSection(bool shown, bool expanded) {
  const bool tags = shown && expanded;
  if (shown == headerListed_ && tags == tagsListed_) return;
  // The header stays when only the section's opening changes.
  const unsigned kept = shown && headerListed_ ? 1 : 0;
  // Rebuilt only for its size, the number of entries to take out. Opening a section of 100 tags
  // under a listed header removes none and inserts 41: the untagged row and 40 tags.
  const Entries listed = sectionEntries(headerListed_, tagsListed_, listedTags_);
  const std::size_t firstTags = std::min(tags_.size(), tagsPerTurn);
  Entries wanted = sectionEntries(shown, tags, firstTags);
  wanted.erase(wanted.begin(), wanted.begin() + kept);
  store_->splice(static_cast<unsigned>(leadingCount_) + kept,
                 static_cast<unsigned>(listed.size()) - kept, wanted);
  headerListed_ = shown;
  tagsListed_ = tags;
  listedTags_ = tags ? firstTags : 0;
  keepFilling();
}

bool SidebarListModel::fill() {
  if (!isFilling()) return false;
  // With 1000 tags the section opens on 40, grows by 40 a turn to 240, and the next turn lists the
  // remaining 760.
  const std::size_t end = listedTags_ < tagsListedInParts
                              ? std::min(tags_.size(), listedTags_ + tagsPerTurn)
                              : tags_.size();
  const Entries part(tags_.begin() + static_cast<std::ptrdiff_t>(listedTags_),
                     tags_.begin() + static_cast<std::ptrdiff_t>(end));
  store_->splice(tagsStart() + static_cast<unsigned>(listedTags_), 0, part);
  listedTags_ = end;
  return isFilling();
}

void SidebarListModel::keepFilling() {
  // A removal can end the filling as well as fill() can: once the tags not yet listed are gone,
  // nothing is left to add.
  if (isFilling()) {
    filling_.start();
  } else {
    filling_.stop();
  }
}

std::vector<std::string> SidebarListModel::tagNames() const {
  std::vector<std::string> names;
  names.reserve(tags_.size());
  for (const Glib::RefPtr<SidebarEntry>& entry : tags_) names.push_back(entry->tag().name);
  return names;
}

std::optional<unsigned> SidebarListModel::tagPosition(const std::string& name) const {
  if (!tagsListed_) return std::nullopt;
  // The search stops at the listed part, since a tag beyond it has no position in the store yet.
  const auto listedEnd = tags_.begin() + static_cast<std::ptrdiff_t>(listedTags_);
  const auto found = std::find_if(
      tags_.begin(), listedEnd,
      [&name](const Glib::RefPtr<SidebarEntry>& entry) { return entry->tag().name == name; });
  if (found == listedEnd) return std::nullopt;
  // With 3 leading rows, the tag at index 4 is at 3 + 2 + 4 = 9.
  return tagsStart() + static_cast<unsigned>(found - tags_.begin());
}

unsigned SidebarListModel::tagsStart() const {
  // After the leading rows, the header and the untagged row.
  return static_cast<unsigned>(leadingCount_) + 2;
}

}  // namespace kvn
