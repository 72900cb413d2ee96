#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KavennaApp/MainWindow/ItemGridModel.hpp"
#include "Support/GtkInit.hpp"

namespace kvn {
namespace {

// One row per id, titled by the id unless `titles` names another title.
std::vector<ItemGridModel::Row> rows(const std::vector<std::string>& ids,
                                     const std::map<std::string, std::string>& titles = {}) {
  std::vector<ItemGridModel::Row> made;
  for (const std::string& id : ids) {
    const auto title = titles.find(id);
    made.push_back(ItemGridModel::Row{
        .content = ItemCardContent{.id = id, .title = title == titles.end() ? id : title->second},
        .state = {}});
  }
  return made;
}

// The list's announcements of one refresh: how many entries it said it removed and added.
struct Announced {
  guint removed = 0;
  guint added = 0;
};

TEST(ItemGridModel, ARefreshChangesTheListByTheSmallestEditKeyedByID) {
  test::initGtk();
  using Changes = ItemGridModel::Changes;
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    Changes changes;
  };
  const Case cases[] = {
      {"the same list", {"a", "b", "c"}, {"a", "b", "c"}, {}},
      {"one at the front", {"a", "b", "c"}, {"n", "a", "b", "c"}, {.inserted = 1}},
      {"one in the middle", {"a", "b", "c"}, {"a", "n", "b", "c"}, {.inserted = 1}},
      {"two at the end", {"a", "b", "c"}, {"a", "b", "c", "n", "m"}, {.inserted = 2}},
      {"the first removed", {"a", "b", "c"}, {"b", "c"}, {.removed = 1}},
      {"two apart removed", {"a", "b", "c", "d"}, {"b", "d"}, {.removed = 2}},
      {"the last to the front", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, {.moved = 1}},
      {"the first to the end", {"a", "b", "c", "d"}, {"b", "c", "d", "a"}, {.moved = 1}},
      {"reversed", {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, {.moved = 3}},
      {"all replaced", {"a", "b"}, {"x", "y", "z"}, {.inserted = 3, .removed = 2}},
      {"emptied", {"a", "b"}, {}, {.removed = 2}},
      {"a second record of one id", {"a", "b"}, {"a", "a", "b"}, {.inserted = 1}},
      {"mixed", {"a", "b", "c", "d", "e"}, {"n", "e", "a", "c", "d"},
       {.inserted = 1, .removed = 1, .moved = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemGridModel model;
    model.apply(rows(c.before));
    std::map<std::string, ItemGridEntry*> entries;
    for (std::size_t index = 0; index < model.size(); ++index) {
      entries[model.entry(index)->content().id] = model.entry(index).get();
    }
    Announced announced;
    model.store()->signal_items_changed().connect(
        [&announced](guint, guint removed, guint added) {
          announced.removed += removed;
          announced.added += added;
        });

    EXPECT_EQ(model.apply(rows(c.after)), c.changes);
    EXPECT_EQ(model.itemIDs(), c.after);
    EXPECT_EQ(model.store()->get_n_items(), c.after.size());
    // A moved entry is taken out and put back; nothing else is announced.
    EXPECT_EQ(announced.removed, c.changes.removed + c.changes.moved);
    EXPECT_EQ(announced.added, c.changes.inserted + c.changes.moved);
    // Every item that stays keeps its entry.
    for (std::size_t index = 0; index < model.size(); ++index) {
      const auto kept = entries.find(model.entry(index)->content().id);
      if (kept != entries.end() && index == model.position(kept->first)) {
        EXPECT_EQ(model.entry(index).get(), kept->second) << kept->first;
      }
    }
  }
}

TEST(ItemGridModel, AChangedItemIsUpdatedInPlaceAndOnlyItsEntryAnnouncesIt) {
  test::initGtk();
  ItemGridModel model;
  model.apply(rows({"a", "b", "c"}));
  std::map<std::string, int> changed;
  for (std::size_t index = 0; index < model.size(); ++index) {
    const std::string id = model.entry(index)->content().id;
    model.entry(index)->signalChanged().connect([&changed, id] { ++changed[id]; });
  }
  int listAnnouncements = 0;
  model.store()->signal_items_changed().connect(
      [&listAnnouncements](guint, guint, guint) { ++listAnnouncements; });

  auto next = rows({"a", "b", "c"}, {{"b", "Renamed"}});
  next[2].state.isSelected = true;
  EXPECT_EQ(model.apply(std::move(next)), (ItemGridModel::Changes{.updated = 2}));
  EXPECT_EQ(listAnnouncements, 0);
  // The entries wait for the caller to announce their changes.
  EXPECT_TRUE(changed.empty());
  for (const Glib::RefPtr<ItemGridEntry>& entry : model.takeUnannounced()) entry->announceChange();
  EXPECT_EQ(changed, (std::map<std::string, int>{{"b", 1}, {"c", 1}}));
  EXPECT_EQ(model.entry(1)->content().title, "Renamed");
  EXPECT_TRUE(model.entry(2)->state().isSelected);

  // The same again changes nothing.
  auto same = rows({"a", "b", "c"}, {{"b", "Renamed"}});
  same[2].state.isSelected = true;
  EXPECT_EQ(model.apply(std::move(same)), ItemGridModel::Changes{});
  EXPECT_TRUE(model.takeUnannounced().empty());
}

TEST(ItemGridModel, AnEditOfManyScatteredRunsIsOneSpliceOfTheChangedSpanWhosePlacesKeepTheirEntries) {
  test::initGtk();
  std::vector<std::string> before;
  for (int index = 0; index < 20; ++index) before.push_back("i" + std::to_string(index));
  // The first two and the last two stay in place; between them every other item leaves, new
  // ones come in between the others, and two swap.
  const std::vector<std::string> after = {"i0", "i1", "n1", "i3", "n2", "i5", "n3", "i7", "n4",
                                          "i11", "i9", "n5", "i13", "n6", "i15", "i18", "i19"};
  ItemGridModel model;
  model.apply(rows(before));
  std::vector<ItemGridEntry*> entries;
  for (std::size_t index = 0; index < model.size(); ++index) {
    entries.push_back(model.entry(index).get());
  }
  struct Announcement {
    guint position, removed, added;
  };
  std::vector<Announcement> announced;
  model.store()->signal_items_changed().connect(
      [&announced](guint position, guint removed, guint added) {
        announced.push_back({position, removed, added});
      });

  const ItemGridModel::Changes changes = model.apply(rows(after));
  EXPECT_EQ(model.itemIDs(), after);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].position, 2u);
  EXPECT_EQ(announced[0].removed, 16u);
  EXPECT_EQ(announced[0].added, 13u);
  // Every place keeps its entry, around the span and in it, and the span's last three places
  // go. Of the span's places, those of i3, i5 and i7 show what they showed; the other ten show
  // another item, items that stay included, and wait for the caller.
  EXPECT_EQ(changes, (ItemGridModel::Changes{.removed = 3, .reused = 10}));
  for (std::size_t index = 0; index < model.size(); ++index) {
    const std::size_t placeBefore = index < 15 ? index : index + 3;
    EXPECT_EQ(model.entry(index).get(), entries[placeBefore]) << after[index];
  }
  EXPECT_EQ(model.takeUnannounced().size(), 10u);
}

TEST(ItemGridModel, AShortListOfItemsFromFarDownKeepsTheEntriesOfThePlacesOnTop) {
  // As a search does: a few items from anywhere in a long list. The grid view has cards only for
  // the places around the top, so the top places' entries, which it gets back, take the items,
  // and no entry of a place further down, which has no card, comes up to take a new one.
  test::initGtk();
  std::vector<std::string> before;
  for (int index = 0; index < 300; ++index) before.push_back("i" + std::to_string(index));
  const std::vector<std::string> after = {"i3", "i120", "i180", "i250", "i299", "i7", "i200",
                                          "i160", "i140", "i220", "i230"};
  ItemGridModel model;
  model.apply(rows(before));
  std::vector<ItemGridEntry*> top;
  for (std::size_t index = 0; index < after.size(); ++index) top.push_back(model.entry(index).get());

  EXPECT_EQ(model.apply(rows(after)), (ItemGridModel::Changes{.removed = 289, .reused = 11}));
  EXPECT_EQ(model.itemIDs(), after);
  for (std::size_t index = 0; index < after.size(); ++index) {
    EXPECT_EQ(model.entry(index).get(), top[index]) << after[index];
  }
}

TEST(ItemGridModel, AnotherFolderOfAsManyItemsKeepsTheEntriesForItsNewItems) {
  test::initGtk();
  std::vector<std::string> before;
  std::vector<std::string> after;
  for (int index = 0; index < 30; ++index) {
    before.push_back("a" + std::to_string(index));
    after.push_back("b" + std::to_string(index));
  }
  after.push_back("b30");
  ItemGridModel model;
  model.apply(rows(before));
  std::set<ItemGridEntry*> entries;
  for (std::size_t index = 0; index < model.size(); ++index) entries.insert(model.entry(index).get());
  int announcements = 0;
  model.store()->signal_items_changed().connect([&announcements](guint, guint, guint) { ++announcements; });
  EXPECT_EQ(model.apply(rows(after)), (ItemGridModel::Changes{.inserted = 1, .reused = 30}));
  EXPECT_EQ(model.itemIDs(), after);
  EXPECT_EQ(announcements, 1);
  for (std::size_t index = 0; index < 30; ++index) EXPECT_TRUE(entries.count(model.entry(index).get()));
  EXPECT_EQ(model.takeUnannounced().size(), 30u);
}

}  // namespace
}  // namespace kvn
