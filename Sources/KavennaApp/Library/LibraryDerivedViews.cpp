/*
 * Turns a library snapshot into the lists, rows and counts the library window shows. Item lists
 * are built from positions, indexes into the snapshot's item list: positions are selected,
 * filtered and ordered first, and become shared items only in the last step. displayedList serves
 * one key and also reports how long its result holds, while prepare gathers the results that
 * depend on no key, so that they can enter the cache together. No state is kept between calls.
 */
#include "KavennaApp/Library/LibraryDerivedViews.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "KVNCore/Library/CaptureWaitingOrder.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNPlatform/Tasks/ProcessorCount.hpp"

namespace kvn::LibraryDerivedViews {

namespace {

// Copies shared pointers, not records, so the list keeps its items alive without the snapshot. The
// access is unchecked: each position must be below the item list's size.
LibraryItemList listOf(const LibrarySnapshot& library, const std::vector<std::size_t>& positions) {
  auto list = std::make_shared<std::vector<LibraryItem>>();
  list->reserve(positions.size());
  for (std::size_t position : positions) list->push_back((*library.items())[position]);
  return list;
}

// The positions among `positions` in waiting order.
std::vector<std::size_t> inWaitingOrder(const LibrarySnapshot& library,
                                        const std::vector<std::size_t>& positions) {
  std::vector<const ItemMetadata*> items;
  items.reserve(positions.size());
  for (std::size_t position : positions) items.push_back(&library.item(position));
  std::vector<std::size_t> ordered;
  ordered.reserve(positions.size());
  // The order comes back as indexes into `items`, which runs parallel to `positions`: with
  // positions {4, 9, 12}, index 2 stands for 12.
  for (std::size_t index : CaptureWaitingOrder::orderedPositions(items)) {
    ordered.push_back(positions[index]);
  }
  return ordered;
}

// Below this many items one thread searches alone: starting others would cost more than it saves.
constexpr std::size_t kItemsPerSearchThread = 1'000;
// The search reads every text of the library once; a few threads already reach the speed at
// which memory delivers the texts.
constexpr unsigned kMostSearchThreads = 4;

// The positions among `positions` whose item matches the search text, in their order. The texts
// are searched by several threads at once, each over one stretch of the positions.
std::vector<std::size_t> matchingSearch(const LibrarySnapshot& library,
                                        const std::vector<std::size_t>& positions,
                                        std::string_view searchText) {
  // Whole thousands decide the thread count, held between one and four: 1,999 positions stay on
  // the calling thread, 3,500 on eight processors give three threads, and 9,000 give four.
  const unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(
      std::min<std::size_t>(positions.size() / kItemsPerSearchThread,
                            ProcessorCount::available()),
      1, kMostSearchThreads));
  if (threads == 1) return library.searchIndex().matchingPositions(searchText, positions);
  std::vector<std::vector<std::size_t>> found(threads);
  {
    std::vector<std::jthread> searches;
    // Rounded up so that the stretches cover every position: 3,500 over three threads gives 1,167,
    // so the parts start at 0, 1,167 and 2,334, and the last is cut short at 3,500.
    const std::size_t stretch = (positions.size() + threads - 1) / threads;
    for (unsigned i = 0; i < threads; ++i) {
      const std::size_t begin = std::min(positions.size(), i * stretch);
      const std::size_t end = std::min(positions.size(), begin + stretch);
      // Each thread writes only its own element of `found`, which was sized beforehand, so no lock
      // is needed. The end of the enclosing block joins the threads; the parts may be read only
      // after that.
      searches.emplace_back([&, i, begin, end] {
        found[i] = library.searchIndex().matchingPositions(
            searchText, std::span(positions).subspan(begin, end - begin));
      });
    }
  }
  std::vector<std::size_t> matching;
  // Joining the parts in stretch order, not in order of finishing, keeps the matches in the order
  // of `positions`.
  for (const std::vector<std::size_t>& part : found) {
    matching.insert(matching.end(), part.begin(), part.end());
  }
  return matching;
}

bool hasTagNamed(const ItemMetadata& item, const std::string& name) {
  return std::any_of(item.tags.begin(), item.tags.end(),
                     [&](const ItemTag& tag) { return tag.name == name; });
}

// The caller must skip this for an empty tag list, where any_of would reject every item and all_of
// accept every one. With the key's tags a and b, an item tagged only a passes unless
// tagFilterMatchAll is set.
bool passesTagFilter(const ItemMetadata& item, const DisplayedItemsKey& key) {
  if (key.tagFilterMatchAll) {
    return std::all_of(key.tags.begin(), key.tags.end(),
                       [&](const std::string& tag) { return hasTagNamed(item, tag); });
  }
  return std::any_of(key.tags.begin(), key.tags.end(),
                     [&](const std::string& tag) { return hasTagNamed(item, tag); });
}

}  // namespace

LibraryItemList displayedItems(const LibrarySnapshot& library, const DisplayedItemsKey& key,
                               Date now, const date::time_zone* calendar) {
  return displayedList(library, key, now, calendar).items;
}

LibraryDerivedViewCache::DisplayedList displayedList(const LibrarySnapshot& library,
                                                     const DisplayedItemsKey& key, Date now,
                                                     const date::time_zone* calendar) {
  const SmartFolder::Membership folder = key.folder.membership(now, calendar);
  std::vector<std::size_t> positions;
  // Every item of the library counts for the bound, whatever the filters below keep: the list
  // is right until any item moves in or out of the folder.
  std::optional<Date> bound;
  for (std::size_t position = 0; position < library.size(); ++position) {
    const SmartFolder::ItemFacts& item = library.folderFacts(position);
    const bool member = folder.contains(item);
    if (member) positions.push_back(position);
    // The lowest bound wins, because the list is out of date as soon as one item moves: items that
    // give 10 and 7 make it 7. If no item gives a bound, the list carries none.
    if (const std::optional<Date> keeps = folder.keepsMembershipUpTo(item, member)) {
      bound = bound ? std::min(*bound, *keeps) : *keeps;
    }
  }

  if (key.folder == SmartFolder::frequent) {
    // Indexed by library position, not by rank in `positions`, so that the comparison can look a
    // count up directly.
    std::vector<std::int64_t> successes(library.size());
    for (std::size_t position : positions) {
      successes[position] = library.folderFacts(position).successfulCaptures;
    }
    // Stable, so items equal in both count and date keep their list order. The filters below only
    // remove positions and leave this order intact.
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
      if (successes[a] != successes[b]) return successes[a] > successes[b];
      return library.folderFacts(a).capturedAt > library.folderFacts(b).capturedAt;
    });
  }

  const auto keep = [&](auto&& predicate) {
    std::erase_if(positions, [&](std::size_t position) { return !predicate(position); });
  };
  if (key.domain) {
    keep([&](std::size_t position) { return library.facts(position).host == key.domain; });
  }
  if (!key.tags.empty()) {
    keep([&](std::size_t position) { return passesTagFilter(library.item(position), key); });
  }
  // Together with a non-empty tag filter this leaves nothing, since an item without tags fails
  // both forms of that filter.
  if (key.untaggedOnly) {
    keep([&](std::size_t position) { return library.item(position).tags.empty(); });
  }
  // The search reads the texts prepared when the library was loaded.
  positions = matchingSearch(library, positions, key.searchText);

  // Ordering comes last so that only the items that passed the filters are sorted.
  if (key.folder == SmartFolder::captureWaiting) positions = inWaitingOrder(library, positions);
  return {listOf(library, positions), bound};
}

LibraryDerivedViewCache::FolderCounts folderCounts(const LibrarySnapshot& library, Date now,
                                                   const date::time_zone* calendar) {
  LibraryDerivedViewCache::FolderCounts counts;
  // Each folder makes its own pass, so an item counts in every folder that contains it, and a
  // folder without items still gets an entry of 0.
  for (const SmartFolder& folder : SmartFolder::allCases) {
    const SmartFolder::Membership membership = folder.membership(now, calendar);
    std::int64_t count = 0;
    for (std::size_t position = 0; position < library.size(); ++position) {
      if (membership.contains(library.folderFacts(position))) ++count;
    }
    counts.emplace(std::string(folder.rawValue()), count);
  }
  return counts;
}

std::int64_t untaggedCount(const LibrarySnapshot& library) {
  std::int64_t count = 0;
  for (std::size_t position = 0; position < library.size(); ++position) {
    if (library.item(position).tags.empty()) ++count;
  }
  return count;
}

LibraryItemList captureWaitingItems(const LibrarySnapshot& library) {
  std::vector<std::size_t> positions;
  for (std::size_t position = 0; position < library.size(); ++position) {
    if (library.item(position).isCaptureWaiting()) positions.push_back(position);
  }
  return listOf(library, inWaitingOrder(library, positions));
}

SiteGroupList siteGroups(const LibrarySnapshot& library) {
  // The groups in the order their hosts first appear; each keeps its items in list order.
  std::unordered_map<std::string_view, std::size_t> groupOfHost;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t position = 0; position < library.size(); ++position) {
    const std::optional<std::string>& host = library.facts(position).host;
    if (!host) continue;
    // The next free group number is used only when the host is new: hosts a, b, a give the groups
    // {0, 2} and {1}. The keys are views of the snapshot's host strings, so the map must not
    // outlive the library.
    const auto [found, added] = groupOfHost.try_emplace(*host, groups.size());
    if (added) groups.emplace_back();
    groups[found->second].push_back(position);
  }

  auto rows = std::make_shared<std::vector<SiteGroup>>();
  rows->reserve(groups.size());
  std::vector<SiteRepresentativePolicy::Candidate> candidates;
  for (const std::vector<std::size_t>& group : groups) {
    candidates.clear();
    SiteGroup row{.domain = *library.facts(group.front()).host,
                  .count = static_cast<std::int64_t>(group.size())};
    for (std::size_t position : group) {
      // Candidates run parallel to `group`, so a choice of index 1 in the group {3, 8} means
      // library position 8.
      candidates.push_back(library.facts(position).siteCandidate);
      const ItemMetadata& item = library.item(position);
      if (item.capture.captureStatus == CaptureStatus::failed) ++row.failedCount;
      if (item.schedule) ++row.scheduledCount;
      if (item.isCaptureWaiting()) ++row.captureWaitingCount;
    }
    // A group is never empty, so both choices always find an item.
    const std::size_t latest = *SiteRepresentativePolicy::latestPosition(candidates);
    const std::size_t representative =
        SiteRepresentativePolicy::representativePosition(candidates).value_or(latest);
    row.latestCapturedAt = candidates[latest].captureTime;
    row.representativeItem = (*library.items())[group[representative]];
    rows->push_back(std::move(row));
  }
  // Each domain has one row, so date and domain together leave no ties and the unstable sort still
  // gives one fixed order.
  std::sort(rows->begin(), rows->end(), [](const SiteGroup& a, const SiteGroup& b) {
    if (a.latestCapturedAt != b.latestCapturedAt) return a.latestCapturedAt > b.latestCapturedAt;
    return a.domain < b.domain;
  });
  return rows;
}

TagGroupList tagGroups(const LibrarySnapshot& library) {
  std::unordered_map<std::string_view, std::int64_t> counts;
  for (std::size_t position = 0; position < library.size(); ++position) {
    for (const ItemTag& tag : library.item(position).tags) ++counts[tag.name];
  }
  auto rows = std::make_shared<std::vector<TagGroup>>();
  rows->reserve(counts.size());
  for (const auto& [name, count] : counts) rows->push_back(TagGroup{std::string(name), count});
  // The hash map yields its rows in no set order; each name occurs once, so comparing names
  // settles equal counts the same way every time.
  std::sort(rows->begin(), rows->end(), [](const TagGroup& a, const TagGroup& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.name < b.name;
  });
  return rows;
}

LibraryDerivedViewCache::ItemIndex itemIndex(const LibrarySnapshot& library) {
  auto index = std::make_shared<std::unordered_map<std::string, std::size_t>>();
  index->reserve(library.size());
  for (std::size_t position = 0; position < library.size(); ++position) {
    (*index)[library.item(position).id] = position;
  }
  return index;
}

// The same `now` yields the folder counts and their minute, so the two agree. The displayed list
// is not among the values because it depends on a key.
LibraryDerivedViewCache::Prepared prepare(const LibrarySnapshot& library, Date now,
                                          const date::time_zone* calendar) {
  return LibraryDerivedViewCache::Prepared{
      .sites = siteGroups(library),
      .tags = tagGroups(library),
      .untaggedCount = untaggedCount(library),
      .captureWaiting = captureWaitingItems(library),
      .itemIndex = itemIndex(library),
      .folderCounts = folderCounts(library, now, calendar),
      .folderCountsBucket = LibraryDerivedViewCache::minuteBucket(now),
  };
}

}  // namespace kvn::LibraryDerivedViews
