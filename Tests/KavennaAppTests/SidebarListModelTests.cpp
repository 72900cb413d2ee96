#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtkmm/label.h>

#include "KavennaApp/MainWindow/SidebarListModel.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

// The fixed rows of a list model under test: two leading rows, the header and the untagged row.
struct FixedRows : test::GtkInitialised {
  Gtk::Label first{"first"};
  Gtk::Label second{"second"};
  Gtk::Label header{"header"};
  Gtk::Label untagged{"untagged"};
  SidebarListModel model{{&first, &second}, header, untagged};
};

std::vector<TagGroup> tagsNamed(const std::vector<std::string>& names) {
  std::vector<TagGroup> tags;
  for (const std::string& name : names) tags.push_back(TagGroup{.name = name, .count = 1});
  return tags;
}

// What the list shows, top to bottom: a fixed row by its label's text, a tag by its name.
std::vector<std::string> listed(const SidebarListModel& model) {
  std::vector<std::string> shown;
  const auto list = model.list();
  for (guint position = 0; position < list->get_n_items(); ++position) {
    const Glib::RefPtr<SidebarEntry> entry = list->get_item(position);
    if (const auto* label = dynamic_cast<const Gtk::Label*>(entry->widget())) {
      shown.push_back(label->get_text());
    } else {
      shown.push_back(entry->tag().name);
    }
  }
  return shown;
}

struct Announcement {
  guint position = 0;
  guint removed = 0;
  guint added = 0;
  bool operator==(const Announcement&) const = default;
};

// A change of the tags reaches the list as the splices of the tags that came and went, and the
// tags that stay keep their entries; an edit of many scattered runs is one splice of the span.
TEST(SidebarListModel, AChangeOfTheTagsSplicesOnlyTheTagsThatCameOrWent) {
  std::vector<std::string> many;
  std::vector<std::string> manyScattered;
  for (int index = 0; index < 40; ++index) {
    const std::string name = "t" + std::to_string(100 + index);
    many.push_back(name);
    // Every fourth tag from the third on is replaced: ten runs, from the third tag to the one
    // before the last.
    manyScattered.push_back(index >= 2 && index % 4 == 2 ? "n" + name : name);
  }
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    // Positions among the tags.
    std::vector<Announcement> announced;
  };
  const Case cases[] = {
      {"the same tags", {"a", "b", "c"}, {"a", "b", "c"}, {}},
      {"one removed", {"a", "b", "c"}, {"a", "c"}, {{1, 1, 0}}},
      {"one added", {"a", "c"}, {"a", "b", "c"}, {{1, 0, 1}}},
      {"one removed and another added", {"a", "b", "c", "d"}, {"a", "c", "d", "e"},
       {{1, 1, 0}, {3, 0, 1}}},
      {"one renamed in place", {"a", "b", "c"}, {"a", "x", "c"}, {{1, 1, 1}}},
      {"one moved up by its count", {"a", "b", "c", "d"}, {"a", "d", "b", "c"},
       {{1, 0, 1}, {4, 1, 0}}},
      {"all replaced", {"a", "b"}, {"x", "y", "z"}, {{0, 2, 3}}},
      {"emptied", {"a", "b"}, {}, {{0, 2, 0}}},
      {"many scattered runs", many, manyScattered, {{2, 37, 37}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedRows rows;
    SidebarListModel& model = rows.model;
    model.setTags(tagsNamed(c.before), {});
    model.showTagSection(true, true);
    std::map<std::string, const SidebarEntry*> entries;
    for (guint position = 4; position < model.list()->get_n_items(); ++position) {
      const Glib::RefPtr<SidebarEntry> entry = model.list()->get_item(position);
      entries[entry->tag().name] = entry.get();
    }
    std::vector<Announcement> announced;
    model.list()->signal_items_changed().connect(
        [&announced](guint position, guint removed, guint added) {
          // The tags follow the two leading rows, the header and the untagged row.
          announced.push_back({position - 4, removed, added});
        });

    model.setTags(tagsNamed(c.after), {});
    EXPECT_EQ(announced, c.announced);
    std::vector<std::string> expected = {"first", "second", "header", "untagged"};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(listed(model), expected);
    EXPECT_EQ(model.tagNames(), c.after);
    for (guint position = 4; position < model.list()->get_n_items(); ++position) {
      const Glib::RefPtr<SidebarEntry> entry = model.list()->get_item(position);
      const auto kept = entries.find(entry->tag().name);
      if (kept != entries.end()) EXPECT_EQ(entry.get(), kept->second) << kept->first;
    }
  }
}

// New counts and marks change the entries in place: only the entries whose values changed
// announce it, and the list announces nothing.
TEST(SidebarListModel, CountsAndMarksChangeTheEntriesInPlace) {
  FixedRows rows;
  SidebarListModel& model = rows.model;
  model.setTags(tagsNamed({"a", "b", "c"}), {"a"});
  model.showTagSection(true, true);
  std::map<std::string, int> changed;
  for (guint position = 4; position < model.list()->get_n_items(); ++position) {
    const Glib::RefPtr<SidebarEntry> entry = model.list()->get_item(position);
    entry->signalChanged().connect([&changed, name = entry->tag().name] { ++changed[name]; });
  }
  int announcements = 0;
  model.list()->signal_items_changed().connect([&](guint, guint, guint) { ++announcements; });

  std::vector<TagGroup> tags = tagsNamed({"a", "b", "c"});
  tags[1].count = 5;
  model.setTags(tags, {"c"});
  EXPECT_EQ(announcements, 0);
  EXPECT_EQ(changed, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
  const Glib::RefPtr<SidebarEntry> b = model.list()->get_item(5);
  const Glib::RefPtr<SidebarEntry> c = model.list()->get_item(6);
  EXPECT_EQ(b->tag().count, 5);
  EXPECT_FALSE(b->isSelected());
  EXPECT_TRUE(c->isSelected());

  model.setTags(tags, {"c"});
  EXPECT_EQ(changed, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
}

// The tag entries follow the library while the section is folded, without touching the list;
// opening, folding and hiding the section are one splice each.
TEST(SidebarListModel, TheSectionOpensFoldsAndHidesWithOneSpliceEach) {
  FixedRows rows;
  SidebarListModel& model = rows.model;
  std::vector<Announcement> announced;
  model.list()->signal_items_changed().connect(
      [&announced](guint position, guint removed, guint added) {
        announced.push_back({position, removed, added});
      });
  EXPECT_EQ(listed(model), (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(model.listsTagSection());

  struct Step {
    const char* name;
    std::vector<std::string> tags;
    bool shown;
    bool expanded;
    std::vector<Announcement> announced;
    std::vector<std::string> listed;
  };
  const Step steps[] = {
      {"shown folded", {"a", "b"}, true, false, {{2, 0, 1}}, {"first", "second", "header"}},
      {"a tag added while folded", {"a", "b", "c"}, true, false, {}, {"first", "second", "header"}},
      {"opened",
       {"a", "b", "c"},
       true,
       true,
       {{3, 0, 4}},
       {"first", "second", "header", "untagged", "a", "b", "c"}},
      {"folded", {"a", "b", "c"}, true, false, {{3, 4, 0}}, {"first", "second", "header"}},
      {"shown open at once",
       {"a", "c"},
       true,
       true,
       {{3, 0, 3}},
       {"first", "second", "header", "untagged", "a", "c"}},
      {"hidden", {}, false, true, {{4, 2, 0}, {2, 2, 0}}, {"first", "second"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    announced.clear();
    model.setTags(tagsNamed(step.tags), {});
    model.showTagSection(step.shown, step.expanded);
    EXPECT_EQ(announced, step.announced);
    EXPECT_EQ(listed(model), step.listed);
    EXPECT_EQ(model.tagNames(), step.tags);
  }
}

// An open section of many tags lists a part of them a turn until the list reaches past the rows
// the list view makes, then the rest at once. A change that comes meanwhile reaches the list
// where it holds the tags the change touches, and the list ends with every tag in order.
TEST(SidebarListModel, AnOpenSectionOfManyTagsFillsAPartATurn) {
  FixedRows rows;
  SidebarListModel& model = rows.model;
  std::vector<std::string> before;
  for (int index = 0; index < 1000; ++index) {
    char name[8];
    std::snprintf(name, sizeof name, "t%04d", index);
    before.push_back(name);
  }
  model.setTags(tagsNamed(before), {});
  std::vector<Announcement> announced;
  model.list()->signal_items_changed().connect(
      [&announced](guint position, guint removed, guint added) {
        announced.push_back({position, removed, added});
      });
  const std::vector<std::string> fixed = {"first", "second", "header", "untagged"};
  const auto listedTags = [&] {
    const std::vector<std::string> shown = listed(model);
    return std::vector<std::string>(shown.begin() + 4, shown.end());
  };

  model.showTagSection(true, true);
  const auto part = static_cast<guint>(SidebarListModel::tagsPerTurn);
  EXPECT_EQ(announced, (std::vector<Announcement>{{2, 0, 2 + part}}));
  EXPECT_TRUE(model.isFilling());
  EXPECT_EQ(listedTags(), std::vector<std::string>(before.begin(), before.begin() + part));
  EXPECT_EQ(model.tagNames(), before);

  // A listed tag and one not listed yet removed, one added among the listed and one at the end.
  std::vector<std::string> after = before;
  after.erase(after.begin() + 500);
  after.erase(after.begin() + 3);
  after.insert(after.begin() + 10, "t0010a");
  after.push_back("zzz");
  announced.clear();
  model.setTags(tagsNamed(after), {});
  EXPECT_EQ(announced, (std::vector<Announcement>{{7, 1, 0}, {14, 0, 1}}));
  EXPECT_EQ(listedTags(), std::vector<std::string>(after.begin(), after.begin() + part));
  EXPECT_EQ(model.tagPosition("t0500"), std::nullopt);
  EXPECT_EQ(model.tagPosition(after[part]), std::nullopt);
  EXPECT_EQ(model.tagPosition("t0010a"), 14u);

  announced.clear();
  ASSERT_TRUE(test::waitUntil([&] { return !model.isFilling(); }));
  EXPECT_EQ(listedTags(), after);
  EXPECT_EQ(model.tagPosition("zzz"), 4 + after.size() - 1);
  // Parts at the end of the list, the last one all the tags left.
  ASSERT_FALSE(announced.empty());
  guint listedCount = part;
  for (const Announcement& announcement : announced) {
    EXPECT_EQ(announcement.position, 4 + listedCount);
    EXPECT_EQ(announcement.removed, 0u);
    if (&announcement != &announced.back()) {
      EXPECT_EQ(announcement.added, part);
    }
    listedCount += announcement.added;
  }
  EXPECT_LE(announced.size(), SidebarListModel::tagsListedInParts / part + 1);

  // Once every tag is listed, a change at the end reaches the list at once.
  after.push_back("zzzz");
  announced.clear();
  model.setTags(tagsNamed(after), {});
  EXPECT_EQ(announced, (std::vector<Announcement>{{static_cast<guint>(4 + after.size() - 1), 0, 1}}));
  EXPECT_FALSE(model.isFilling());
}

}  // namespace
}  // namespace kvn
