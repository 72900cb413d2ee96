/*
 * Checks how LibraryViewModel sets and removes capture reminders for one item, a selection and a
 * whole site, and how it strips automatic tags from old records. The tests write records through
 * test::ViewModelLibrary, open a model, usually in the Tokyo zone, and compare the stored
 * schedules with weeklySchedule, the state before, and freshNineOClock, the state a new rule
 * produces. Failures are provoked by deleting a record after the model has loaded it, so open has
 * to come before removeRecord. Counts arrive through a callback, while the model's warning and
 * error messages carry the successes and the failures apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "Support/FileText.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using ReminderCounts = LibraryViewModel::ReminderCounts;

// The zone the reminders are read in: 07:13:20 on 15 November 2023 at the test clock.
const date::time_zone* tokyo() { return TimeZones::locate("Asia/Tokyo"); }
// The first 09:00 in Tokyo after the test clock: 00:00 UTC on 15 November 2023.
const Date nextNineInTokyo = test::dateAt(1'700'006'400);

// The reminder an item has before a test changes it. It differs from freshNineOClock in rule, zone
// and next run and also has a last run, so a field left over from the old schedule makes the
// comparison fail.
ScheduleInfo weeklySchedule(std::vector<Date> missedRuns = {},
                            std::optional<Date> reminderDueAt = std::nullopt) {
  return ScheduleInfo{.rule = "0 8 * * 1",
                      .timezone = "UTC",
                      .nextRun = test::dateAt(1'700'400'000),
                      .lastRun = test::dateAt(1'699'800'000),
                      .missedRuns = std::move(missedRuns),
                      .reminderDueAt = reminderDueAt};
}

// What setting "0 9 * * *" in Tokyo must store. The last run and the due time are left unset
// because a new rule starts without them; only the missed runs carry over.
ScheduleInfo freshNineOClock(std::vector<Date> missedRuns = {}) {
  return ScheduleInfo{.rule = "0 9 * * *",
                      .timezone = "Asia/Tokyo",
                      .nextRun = nextNineInTokyo,
                      .missedRuns = std::move(missedRuns)};
}

// The text of a key whose one placeholder holds a failure's description, up to that placeholder.
std::string prefixOf(const std::string& key) { return KVNLocalization::text(key, {""}); }

// No text at all counts as a mismatch, so an expected error that never appeared fails the check.
bool startsWith(const std::optional<std::string>& text, const std::string& prefix) {
  return text && text->rfind(prefix, 0) == 0;
}

// Removes an item's record behind the view model's back: every later edit of it fails.
void removeRecord(const test::ViewModelLibrary& library, const std::string& id) {
  // Only metadata.json goes; the model keeps its loaded copy, which is why it still tries to edit
  // the item.
  fs::remove(library.store().metadataURL(id));
}

// ---- One item ----

TEST(LibraryReminders, SettingAReminderWritesAFreshScheduleThatKeepsTheMissedRuns) {
  test::ViewModelLibrary library;
  const std::vector<Date> missed = {test::dateAt(1'690'000'000), test::dateAt(1'691'000'000),
                                    test::dateAt(1'692'000'000)};
  const Date waitingSince = test::dateAt(1'699'000'000);
  // This item carries everything a new rule could wrongly keep or drop: missed runs, a due time, a
  // last run, and a waiting time that lies outside the schedule.
  const ItemMetadata item =
      library.add({.url = "https://a.example/",
                   .captureWaitingAt = waitingSince,
                   .schedule = weeklySchedule(missed, test::dateAt(1'699'500'000))});
  const ItemMetadata plain = library.add({.url = "https://b.example/"});
  auto model = library.open(tokyo());

  // Spaces and the line break around the rule are trimmed before it is stored, so both items end
  // up with the same rule text.
  model->setSchedule(item.id, "  0 9 * * *\n");
  model->setSchedule(plain.id, "0 9 * * *");
  test::ViewModelLibrary::waitForEdits(*model);
  const ItemMetadata stored = library.store().loadItem(item.id);
  // Equality covers the whole schedule: the three missed runs are still there, while the old last
  // run and due time are gone.
  EXPECT_EQ(stored.schedule, freshNineOClock(missed));
  EXPECT_EQ(stored.captureWaitingAt, waitingSince);
  EXPECT_EQ(library.store().loadItem(plain.id).schedule, freshNineOClock());
  EXPECT_EQ(model->errorMessage(), std::nullopt);
  // The loaded copies follow.
  for (const LibraryItem& loaded : *model->items()) {
    EXPECT_EQ(loaded->schedule->rule, "0 9 * * *");
  }

  model->removeSchedule(item.id);
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(library.store().loadItem(item.id).schedule, std::nullopt);
  // The waiting time belongs to the item and not to its reminder, so it survives the removal too.
  EXPECT_EQ(library.store().loadItem(item.id).captureWaitingAt, waitingSince);

  // With the record gone, both the removal and the new rule fail to save, and both use the same
  // error text.
  removeRecord(library, plain.id);
  model->removeSchedule(plain.id);
  model->setSchedule(plain.id, "0 9 * * *");
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_TRUE(startsWith(model->errorMessage(), prefixOf("リマインダーを保存できません: %@")))
      << model->errorMessage().value_or("");
}

// A rule the reminders cannot keep is refused by each setter with its own text, and nothing is
// written anywhere.
TEST(LibraryReminders, RefusedRulesWriteNothing) {
  // One way of setting a rule, with the key of its own refusal text. The counts parameter is
  // filled only by the setters that take a callback; the one-item setter leaves it empty.
  struct Setter {
    const char* name;
    const char* refusalKey;
    std::function<void(LibraryViewModel&, const std::string& id, const std::string& rule,
                       std::optional<ReminderCounts>& counts)>
        set;
  };
  const Setter setters[] = {
      {"one item", "リマインダーを登録できません: %@",
       [](auto& m, auto& id, auto& rule, auto&) { m.setSchedule(id, rule); }},
      {"selection", "リマインダーを一括設定できません: %@",
       [](auto& m, auto& id, auto& rule, auto& counts) {
         m.setSelectedItemIDs({id});
         m.bulkSetSchedule(rule, [&](ReminderCounts c) { counts = c; });
       }},
      {"site", "サイトリマインダーを登録できません: %@",
       [](auto& m, auto&, auto& rule, auto& counts) {
         m.applySiteSchedule("a.example", rule, [&](ReminderCounts c) { counts = c; });
       }},
  };
  // In turn: two hours in one rule, 30 February, which never comes, four fields instead of five, a
  // day of the month together with a weekday, and plain words.
  const char* rules[] = {"0 8,9 * * *", "0 9 30 2 *", "0 9 * *", "0 9 1 * 1", "every day"};
  for (const Setter& setter : setters) {
    for (const char* rule : rules) {
      SCOPED_TRACE(std::string(setter.name) + ": " + rule);
      // Each pair of setter and rule gets its own library, so an error message or a file from one
      // pair cannot satisfy the checks of the next.
      test::ViewModelLibrary library;
      const ItemMetadata item = library.add({.url = "https://a.example/"});
      auto model = library.open(tokyo());
      const std::string before = test::fileText(library.store().metadataURL(item.id));
      std::optional<ReminderCounts> counts;
      setter.set(*model, item.id, rule, counts);
      // Looked at before any wait: the rule is refused within the call itself, and no edit is ever
      // started.
      EXPECT_FALSE(model->isEditingLibrary());
      EXPECT_TRUE(startsWith(model->errorMessage(), prefixOf(setter.refusalKey)))
          << model->errorMessage().value_or("");
      // The callback may stay silent on a refusal, but if it does report, both numbers have to be
      // 0.
      if (counts) {
        EXPECT_EQ(counts->applied, 0);
        EXPECT_EQ(counts->skipped, 0);
      }
      // Waits even though nothing should be running, so that a late write would show in the
      // comparison of the file.
      test::ViewModelLibrary::waitForEdits(*model);
      EXPECT_EQ(test::fileText(library.store().metadataURL(item.id)), before);
      EXPECT_FALSE(fs::exists(library.libraryURL() / "sites"));
      EXPECT_EQ(model->warningMessage(), std::nullopt);
    }
  }
}

// ---- The selection ----

TEST(LibraryReminders, BulkRemovalCountsOnlySavedItemsAndFailuresApart) {
  test::ViewModelLibrary library;
  const Date waitingSince = test::dateAt(1'699'000'000);
  const std::string withReminder = library
                                       .add({.url = "https://a.example/",
                                             .captureWaitingAt = waitingSince,
                                             .schedule = weeklySchedule()})
                                       .id;
  const std::string broken =
      library.add({.url = "https://b.example/", .schedule = weeklySchedule()}).id;
  const std::string without = library.add({.url = "https://c.example/"}).id;
  const std::string notLoaded = "not-in-the-library";
  auto model = library.open();
  removeRecord(library, broken);
  // Four ids with different fates: one is saved, one fails for want of its record, and the item
  // without a reminder and the id that is not loaded count as neither. Hence one removal and one
  // failure are reported for four chosen ids.
  model->setSelectedItemIDs({withReminder, broken, without, notLoaded});
  std::optional<ReminderCounts> counts;
  model->bulkRemoveSchedule([&](ReminderCounts c) { counts = c; });
  test::ViewModelLibrary::waitForEdits(*model);

  EXPECT_EQ(model->warningMessage(),
            KVNLocalization::text("リマインダーを %lld 件解除しました。", {1}));
  EXPECT_EQ(model->errorMessage(),
            KVNLocalization::text("リマインダー一括解除: %lld 件の保存に失敗しました。", {1}));
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->applied, 1);
  const ItemMetadata stored = library.store().loadItem(withReminder);
  EXPECT_EQ(stored.schedule, std::nullopt);
  EXPECT_EQ(stored.captureWaitingAt, waitingSince);
}

TEST(LibraryReminders, BulkSettingCountsSavedItemsAndReportsFailuresApart) {
  test::ViewModelLibrary library;
  const std::vector<Date> missed = {test::dateAt(1'690'000'000)};
  const std::string a =
      library.add({.url = "https://a.example/", .schedule = weeklySchedule(missed)}).id;
  const std::string b = library.add({.url = "https://b.example/"}).id;
  const std::string broken = library.add({.url = "https://c.example/"}).id;
  auto model = library.open(tokyo());
  removeRecord(library, broken);

  // Item a already has a reminder and is overwritten all the same, keeping its missed run. A site
  // rule would have skipped it.
  model->setSelectedItemIDs({a, b, broken});
  std::optional<ReminderCounts> counts;
  model->bulkSetSchedule("0 9 * * *", [&](ReminderCounts c) { counts = c; });
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(library.store().loadItem(a).schedule, freshNineOClock(missed));
  EXPECT_EQ(library.store().loadItem(b).schedule, freshNineOClock());
  // Three chosen ids give two saved and one failed. The failure does not stop the others and is
  // not counted as skipped either.
  EXPECT_EQ(model->warningMessage(),
            KVNLocalization::text("リマインダーを %lld 件に設定しました。", {2}));
  EXPECT_EQ(model->errorMessage(),
            KVNLocalization::text("リマインダー一括設定: %lld 件の保存に失敗しました。", {1}));
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->applied, 2);
  EXPECT_EQ(counts->skipped, 0);

  // An empty selection reports 0 and reloads.
  model->setErrorMessage(std::nullopt);
  model->setSelectedItemIDs({});
  const LibraryItemList before = model->items();
  // The callback is optional and left out here.
  model->bulkSetSchedule("0 9 * * *");
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(model->warningMessage(),
            KVNLocalization::text("リマインダーを %lld 件に設定しました。", {0}));
  EXPECT_EQ(model->errorMessage(), std::nullopt);
  // A different list from the one held before shows that the library was loaded again.
  EXPECT_NE(model->items(), before);
}

// ---- A site ----

TEST(LibraryReminders, ASiteReminderGoesToThePagesWithoutTheirOwn) {
  // One site of five pages. The numbers add up to five: with pages 1 and 3 skipped and page 4
  // failing, 5 - 2 - 1 = 2 pages get the rule.
  struct Case {
    const char* name;
    // Pages of the site that have their own reminder, and whose record is removed before.
    std::vector<int> ownReminder;
    std::vector<int> broken;
    std::int64_t applied;
    std::int64_t skipped;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"two of five have their own", {1, 3}, {}, 3, 2, std::nullopt},
      {"none has its own", {}, {}, 5, 0, std::nullopt},
      {"one page cannot be saved",
       {1, 3},
       {4},
       2,
       2,
       KVNLocalization::text("サイト一括リマインダー: %lld 件の保存に失敗しました。", {1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    std::vector<std::string> pages;
    for (int page = 0; page < 5; ++page) {
      const bool own =
          std::find(c.ownReminder.begin(), c.ownReminder.end(), page) != c.ownReminder.end();
      // The address is written with a capital S while the rule is applied to "shop.example", so
      // matching a page to its site must ignore case in the host.
      pages.push_back(
          library
              .add({.url = fmt::format("https://Shop.example/page/{}", page),
                    .schedule = own ? std::optional<ScheduleInfo>(weeklySchedule({test::dateAt(1)}))
                                    : std::nullopt})
              .id);
    }
    // A www host counts as a site of its own, so this page must not receive the rule.
    const std::string otherSite = library.add({.url = "https://www.shop.example/"}).id;
    auto model = library.open(tokyo());
    // Done after opening, so the page is still among the loaded items and its save fails.
    for (int page : c.broken) removeRecord(library, pages[page]);
    int siteSignals = 0;
    model->signalSiteRecordsChanged().connect([&] { ++siteSignals; });

    std::optional<ReminderCounts> counts;
    model->applySiteSchedule("shop.example", "0 9 * * *",
                             [&](ReminderCounts result) { counts = result; });
    test::ViewModelLibrary::waitForEdits(*model);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->applied, c.applied);
    EXPECT_EQ(counts->skipped, c.skipped);
    // The wording depends on whether anything was skipped; a failed page is left out of both
    // numbers and appears only in the error.
    EXPECT_EQ(
        model->warningMessage(),
        c.skipped > 0
            ? KVNLocalization::text(
                  "サイト一括リマインダー: %lld 件に適用（個別リマインダーあり/対象外で %lld 件スキップ）。",
                  {c.applied, c.skipped})
            : KVNLocalization::text("サイト一括リマインダー: %lld 件に適用。", {c.applied}));
    EXPECT_EQ(model->errorMessage(), c.error);
    // One signal for the whole application, not one per page, and it comes even when a page fails.
    EXPECT_EQ(siteSignals, 1);
    for (int page = 0; page < 5; ++page) {
      SCOPED_TRACE(page);
      // A page whose record was removed has nothing left to load.
      if (std::find(c.broken.begin(), c.broken.end(), page) != c.broken.end()) continue;
      const bool own =
          std::find(c.ownReminder.begin(), c.ownReminder.end(), page) != c.ownReminder.end();
      // Pages with their own reminder keep it in full, including its missed run; the others get a
      // fresh one with no missed runs.
      EXPECT_EQ(library.store().loadItem(pages[page]).schedule,
                own ? weeklySchedule({test::dateAt(1)}) : freshNineOClock());
    }
    EXPECT_EQ(library.store().loadItem(otherSite).schedule, std::nullopt);
    const JSON site =
        JSON::parse(test::fileText(library.libraryURL() / "sites" / "shop.example" / "site.json"));
    // The site record stores the same fresh schedule as the pages, under the domain in lower case.
    EXPECT_EQ(site["schedule"], freshNineOClock().toJSON());
  }
}

// A site record that exists but cannot be read keeps its bytes: the failure is reported and
// the site's pages still get the rule.
TEST(LibraryReminders, AnUnreadableSiteRecordIsNotReplaced) {
  test::ViewModelLibrary library;
  const std::string page = library.add({.url = "https://shop.example/a"}).id;
  auto model = library.open(tokyo());
  const fs::path record = library.libraryURL() / "sites" / "shop.example" / "site.json";
  fs::create_directories(record.parent_path());
  // The text breaks off after a key, so it cannot be parsed as JSON, yet it still names an address
  // entry that overwriting would lose.
  const std::string damaged = "{\"domain\": \"shop.example\", \"sitemapUrl\": ";
  test::writeText(record, damaged);

  std::optional<ReminderCounts> counts;
  model->applySiteSchedule("shop.example", "0 9 * * *",
                           [&](ReminderCounts result) { counts = result; });
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(test::fileText(record), damaged);
  EXPECT_TRUE(startsWith(model->errorMessage(),
                         prefixOf("サイトの撮影リマインダーを保存できません: %@")))
      << model->errorMessage().value_or("");
  ASSERT_TRUE(counts);
  // The count covers pages only, so the failed site record does not lower it.
  EXPECT_EQ(counts->applied, 1);
  EXPECT_EQ(library.store().loadItem(page).schedule, freshNineOClock());
}

// ---- Legacy tags ----

TEST(LibraryLegacyTags, AutomaticTagsAreStrippedAndOthersKept) {
  test::ViewModelLibrary library;
  const ItemTag autoA{"A", TagOrigin::autoRule};
  const ItemTag manualB{"B", TagOrigin::manual};
  // An origin that is neither automatic nor manual. It has to survive, so the stripping must pick
  // out automatic tags rather than keep only manual ones.
  const ItemTag otherC{"C", TagOrigin("legacy-rule")};
  const std::string mixed =
      library.add({.url = "https://a.example/", .tags = {autoA, manualB, otherC}}).id;
  const std::string manual = library.add({.url = "https://b.example/", .tags = {manualB}}).id;
  const std::string broken = library.add({.url = "https://c.example/", .tags = {autoA}}).id;
  // This record has no automatic tag, so it should not be changed; comparing its text shows a
  // rewrite that altered anything.
  const std::string manualBefore = test::fileText(library.store().metadataURL(manual));
  auto model = library.open();
  removeRecord(library, broken);

  const LibraryItemList before = model->items();
  model->stripLegacyAutoTags();
  test::ViewModelLibrary::waitForEdits(*model);
  // The remaining tags keep their order: {autoA, manualB, otherC} becomes {manualB, otherC}.
  EXPECT_EQ(library.store().loadItem(mixed).tags, (std::vector<ItemTag>{manualB, otherC}));
  EXPECT_EQ(test::fileText(library.store().metadataURL(manual)), manualBefore);
  // A record that cannot be read is left for the next start, unreported.
  EXPECT_EQ(model->errorMessage(), std::nullopt);
  EXPECT_NE(model->items(), before);

  // Without automatic tags: no edit, no reload, no message.
  const LibraryItemList after = model->items();
  model->stripLegacyAutoTags();
  EXPECT_FALSE(model->isEditingLibrary());
  test::ViewModelLibrary::waitForEdits(*model);
  // The very same list as before means that no load has replaced it.
  EXPECT_EQ(model->items(), after);
  EXPECT_EQ(model->warningMessage(), std::nullopt);
}

}  // namespace
}  // namespace kvn
