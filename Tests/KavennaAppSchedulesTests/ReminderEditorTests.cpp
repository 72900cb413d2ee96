/*
 * Drives the reminder editing widgets as a user would, by selecting picker entries and clicking
 * buttons, and checks both what they show and what reaches the stored records. The first tests
 * cover the picker group and the item detail's reminder block, the later ones the sheets that set
 * a reminder for a selection or a whole site. An edit may finish after the click returns, so tests
 * wait for the dismiss callback, for waitForEdits() or for both before they read files. The
 * reminder block shows the copy it was last given, so showInSection() is called again to see a
 * stored change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/ItemDetail/ReminderSection.hpp"
#include "KavennaApp/Schedules/SelectionScheduleSheet.hpp"
#include "KavennaApp/Schedules/SiteScheduleSheet.hpp"
#include "SheetFixture.hpp"
#include "KavennaApp/Schedules/SiteRegistrationSheet.hpp"
#include "Support/FileText.hpp"
#include "Support/WindowShortcuts.hpp"

namespace kvn {
namespace {

using KVNLocalization::text;
using Kind = SchedulePreset::Kind;

class ReminderEditorTest : public test::SheetFixture {
 protected:
  // The item detail's reminder block, shown in the window, showing the loaded copy of `id`.
  void showInSection(ReminderSection& section, const std::string& id) {
    section.update(ItemDetailContext{.viewModel = *model, .item = loaded(id)});
  }

  // Reads the file itself rather than the model's copy, so a check made through it proves that the
  // edit was saved.
  JSON storedRecord(const std::string& id) const {
    return JSON::parse(test::fileText(library.store().metadataURL(id)));
  }

  // Whether the item's file holds a reminder; a removed one is stored as null.
  bool hasStoredSchedule(const std::string& id) const {
    const JSON record = storedRecord(id);
    return record.contains("schedule") && !record["schedule"].is_null();
  }

  // The rows depend on the reminder's state, so comparing captions in order shows which rows
  // appear and where.
  static std::vector<std::string> captions(ScheduleSectionView& view) {
    std::vector<std::string> result;
    for (const auto& row : view.shownRows()) result.push_back(row.caption);
    return result;
  }
};

TEST_F(ReminderEditorTest, ThePickersShowTheirEntriesAndKeepHiddenValues) {
  // Pickers are set by entry position, not by value: kind 1 is weekly and 2 monthly; weekday 0 is
  // Sunday; the hour equals its position; the day is position + 1, so 30 gives 31; the minute is
  // position × 5, so 11 gives 55.
  SchedulePresetEditor editor(SchedulePresetEditor::sheetWidths);
  EXPECT_EQ(SchedulePresetEditor::shownEntry(editor.kindPicker()), text("毎日"));
  EXPECT_EQ(SchedulePresetEditor::shownEntry(editor.hourPicker()), text("%@ 時", {"09"}));
  EXPECT_EQ(SchedulePresetEditor::shownEntry(editor.minutePicker()), text("%@ 分", {"00"}));
  EXPECT_FALSE(editor.weekdayPicker().get_visible());
  EXPECT_FALSE(editor.dayPicker().get_visible());
  int changes = 0;
  editor.signalChanged().connect([&] { ++changes; });

  // The user picks weekly, Sunday.
  editor.kindPicker().set_selected(1);
  EXPECT_TRUE(editor.weekdayPicker().get_visible());
  editor.weekdayPicker().set_selected(0);
  EXPECT_EQ(SchedulePresetEditor::shownEntry(editor.weekdayPicker()),
            text("%@曜", {text("日", {}, "weekday")}));
  EXPECT_EQ(editor.preset().rule(), "0 9 * * 0");
  // Monthly hides the weekday and shows the day; weekly again brings Sunday back.
  editor.kindPicker().set_selected(2);
  EXPECT_FALSE(editor.weekdayPicker().get_visible());
  EXPECT_TRUE(editor.dayPicker().get_visible());
  editor.dayPicker().set_selected(30);
  EXPECT_EQ(SchedulePresetEditor::shownEntry(editor.dayPicker()), text("%lld 日", {31}));
  editor.hourPicker().set_selected(0);
  editor.minutePicker().set_selected(11);
  EXPECT_EQ(editor.preset().rule(), "55 0 31 * *");
  editor.kindPicker().set_selected(1);
  // The kinds share the time, so the 00:55 set under monthly carries over, while day 31 drops out
  // of the weekly rule.
  EXPECT_EQ(editor.preset().rule(), "55 0 * * 0");
  // One signal for each of the seven selections: kind, weekday, kind, day, hour, minute, kind.
  EXPECT_EQ(changes, 7);

  // A loaded minute no entry carries shows no entry and stays in the rule.
  editor.setPreset(SchedulePreset{.minute = 7});
  EXPECT_EQ(editor.minutePicker().get_selected(), GTK_INVALID_LIST_POSITION);
  // The minute picker has no selection at this point, so the new rule must take the 7 from the
  // loaded preset and not from the picker.
  editor.hourPicker().set_selected(10);
  EXPECT_EQ(editor.preset().rule(), "7 10 * * *");
}

TEST_F(ReminderEditorTest, TheItemSectionRegistersReadsBackAndRemovesAReminder) {
  const std::string plain = library.add({.url = "https://a.example/"}).id;
  // This record has a readable weekday range that no preset covers, a due reminder and two missed
  // runs, but neither a next nor a last run. The rows checked for the second item below follow
  // from that.
  const std::string weekdays =
      library
          .add({.url = "https://b.example/",
                .schedule = ScheduleInfo{.rule = "0 9 * * 1-5",
                                         .timezone = "Asia/Tokyo",
                                         .missedRuns = {test::dateAt(1'690'000'000),
                                                        test::dateAt(1'699'000'000)},
                                         .reminderDueAt = test::dateAt(1'699'500'000)}})
          .id;
  // Items are added before open(), so the model finds them when it loads the library.
  open();
  ReminderSection section(ItemDetailServices{});
  parent.set_child(section);
  showInSection(section, plain);
  ScheduleSectionView& view = section.schedule();
  EXPECT_TRUE(view.noReminderText().get_visible());
  EXPECT_FALSE(view.reminderLabel().get_visible());
  EXPECT_FALSE(view.removeButton().get_visible());
  EXPECT_EQ(view.registerButton().get_label().raw(), text("リマインダーを登録"));
  EXPECT_EQ(view.editor().preset(), SchedulePreset{});

  // Weekly on Monday at 18:30.
  view.editor().kindPicker().set_selected(1);
  view.editor().weekdayPicker().set_selected(1);
  view.editor().hourPicker().set_selected(18);
  view.editor().minutePicker().set_selected(6);
  click(view.registerButton());
  // The click returns before the save is done. The rule is held as pending until then; without it,
  // showing the block again would put the pickers back to the old state.
  EXPECT_EQ(view.pendingRegisteredRule(), "30 18 * * 1");
  // Until the edit is stored the pickers stay as set, also when the block is shown again.
  showInSection(section, plain);
  EXPECT_EQ(view.editor().preset().rule(), "30 18 * * 1");
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(storedRecord(plain)["schedule"]["rule"], "30 18 * * 1");
  showInSection(section, plain);
  EXPECT_EQ(view.pendingRegisteredRule(), std::nullopt);
  EXPECT_TRUE(view.reminderLabel().get_visible());
  EXPECT_EQ(view.registerButton().get_label().raw(), text("リマインダーを変更"));
  // No waiting or missed-run rows appear, since this item has neither a due reminder nor missed
  // runs.
  EXPECT_EQ(captions(view), (std::vector<std::string>{text("ルール"), text("次回リマインド"),
                                                      text("前回通知")}));
  EXPECT_EQ(view.shownRows()[2].value, text("未実行"));
  EXPECT_EQ(view.editor().preset(),
            (SchedulePreset{.kind = Kind::weekly, .weekday = 1, .hour = 18, .minute = 30}));

  // Another item: a rule no preset makes reads back as daily 09:00 and is shown in full.
  showInSection(section, weekdays);
  EXPECT_EQ(view.editor().preset().kind, Kind::daily);
  EXPECT_EQ(view.editor().preset().rule(), "0 9 * * *");
  EXPECT_EQ(view.shownRows()[0].value, text("%@（TZ: %@）", {"0 9 * * 1-5", "Asia/Tokyo"}));
  EXPECT_EQ(captions(view),
            (std::vector<std::string>{text("ルール"), text("次回リマインド"),
                                      text("撮影待ち", {}, "reminder"), text("前回通知"),
                                      text("欠測")}));
  // The record stores no next run, which is shown as a dash.
  EXPECT_EQ(view.shownRows()[1].value, "-");
  EXPECT_TRUE(view.reminderLabel().get_visible());
  // The warning is for rules that cannot be read. This one can be, and the pickers fall back to
  // daily 09:00 just because no preset matches it.
  EXPECT_FALSE(view.invalidRuleWarning().get_visible());
  EXPECT_TRUE(view.shownRows()[2].orange);
  EXPECT_TRUE(view.shownRows()[4].orange);

  // Removing clears the reminder from the record; the pickers go back to daily 09:00.
  view.editor().hourPicker().set_selected(20);
  // The hour was moved to 20 first, so the return to 09:00 checked below cannot pass on untouched
  // pickers.
  click(view.removeButton());
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_FALSE(hasStoredSchedule(weekdays));
  showInSection(section, weekdays);
  EXPECT_TRUE(view.noReminderText().get_visible());
  EXPECT_EQ(view.editor().preset(), SchedulePreset{});
  // The section is a local while the window belongs to the fixture, so it is taken out of the
  // window before it is destroyed.
  parent.unset_child();
}

// "ごろ" belongs to the time: in a pane too narrow for one row it stays beside the minute picker
// and only the button moves below.
TEST_F(ReminderEditorTest, TheApproximateTimeWordStaysBesideThePickers) {
  const std::string id = library.add({.url = "https://a.example/"}).id;
  open();
  ReminderSection section(ItemDetailServices{});
  parent.set_child(section);
  showInSection(section, id);
  ScheduleSectionView& view = section.schedule();
  view.editor().kindPicker().set_selected(1);  // weekly: the widest row of pickers
  // Rectangles are relative to the schedule view, so positions of different widgets can be
  // compared. A widget whose bounds cannot be computed gives a zero rectangle.
  const auto bounds = [&](Gtk::Widget& widget) {
    graphene_rect_t rect{};
    const bool placed = gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(view.gobj()), &rect);
    return placed ? rect : graphene_rect_t{};
  };
  struct Case {
    int width;
    bool buttonBelow;
  };
  for (const Case c : {Case{.width = 860, .buttonBelow = false},
                       Case{.width = 440, .buttonBelow = true}}) {
    // The new size takes effect when the main loop lays the window out, so the button's place is
    // polled below instead of being checked at once.
    parent.set_default_size(c.width, 700);
    Gtk::Widget& minute = view.editor().minutePicker();
    const auto buttonIsBelow = [&] {
      return bounds(view.registerButton()).origin.y >=
             bounds(minute).origin.y + bounds(minute).size.height;
    };
    EXPECT_TRUE(test::waitUntil([&] {
      // The width test keeps out widgets that have no layout yet: their zero rectangles would give
      // 0 >= 0 + 0 and count the button as below.
      return view.registerButton().get_width() > 0 && buttonIsBelow() == c.buttonBelow;
    })) << c.width << ": the section is " << section.get_width() << " wide";
    const graphene_rect_t picker = bounds(minute);
    const graphene_rect_t word = bounds(view.approximateTimeLabel());
    // At both widths the word must start at or after the picker's right edge and lie between its
    // top and bottom.
    EXPECT_GE(word.origin.x, picker.origin.x + picker.size.width) << c.width;
    EXPECT_GE(word.origin.y, picker.origin.y) << c.width;
    EXPECT_LE(word.origin.y + word.size.height, picker.origin.y + picker.size.height) << c.width;
  }
  parent.unset_child();
}

TEST_F(ReminderEditorTest, ARuleThatCannotBeReadSaysItNeverRemindsAndIsReplaced) {
  struct Case {
    const char* rule;
    const char* why;
  };
  const Case cases[] = {
      {"61 25 * * 9", "values out of range"},
      {"*/5 9 * * *", "more than once a day"},
      {"0 9 1 * 1", "both a day and a weekday"},
      {"0 9 * *", "four fields"},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    ids.push_back(library
                      .add({.url = "https://" + std::to_string(ids.size()) + ".example/",
                            .schedule = ScheduleInfo{.rule = c.rule,
                                                     .timezone = "Asia/Tokyo",
                                                     .missedRuns = {test::dateAt(1'690'000'000)}}})
                      .id);
  }
  open();
  ReminderSection section(ItemDetailServices{});
  parent.set_child(section);
  ScheduleSectionView& view = section.schedule();
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.why);
    // Pickers the user moved on the item shown before do not carry over either.
    view.editor().hourPicker().set_selected(20);
    showInSection(section, ids[index]);
    EXPECT_FALSE(view.reminderLabel().get_visible());
    EXPECT_TRUE(view.invalidRuleWarning().get_visible());
    EXPECT_TRUE(view.removeButton().get_visible());
    ASSERT_GE(view.shownRows().size(), 2u);
    EXPECT_EQ(view.shownRows()[0].value, text("%@（TZ: %@）", {c.rule, "Asia/Tokyo"}));
    EXPECT_EQ(view.shownRows()[1].caption, text("次回リマインド"));
    EXPECT_EQ(view.shownRows()[1].value, text("通知しません"));
    EXPECT_TRUE(view.shownRows()[1].orange);
    EXPECT_EQ(view.registerButton().get_label().raw(), text("リマインダーを変更"));
    EXPECT_EQ(view.editor().preset(), SchedulePreset{});

    // The button replaces it with the pickers' rule, keeping the missed runs.
    click(view.registerButton());
    test::ViewModelLibrary::waitForEdits(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // Showing the item reset the pickers to the default preset, so the hour of 20 set at the top
    // of the loop does not reach the stored rule.
    EXPECT_EQ(storedRecord(ids[index])["schedule"]["rule"], "0 9 * * *");
    EXPECT_EQ(storedRecord(ids[index])["schedule"]["missedRuns"].size(), 1u);
    showInSection(section, ids[index]);
    EXPECT_TRUE(view.reminderLabel().get_visible());
    EXPECT_FALSE(view.invalidRuleWarning().get_visible());
    EXPECT_NE(view.shownRows()[1].value, text("通知しません"));
  }
  parent.unset_child();
}

TEST_F(ReminderEditorTest, TheSiteSheetReplacesAPageRuleThatCannotBeRead) {
  // Adds a page of shop.example and returns its id; with nullopt for the rule the item gets no
  // schedule at all.
  const auto page = [&](const std::string& path, std::optional<std::string> rule) {
    std::optional<ScheduleInfo> schedule;
    if (rule) schedule = ScheduleInfo{.rule = *rule, .timezone = "UTC"};
    return library.add({.url = "https://shop.example/" + path, .schedule = schedule}).id;
  };
  // An unreadable rule is treated like no reminder and gets replaced, while a readable rule of the
  // page's own is kept: two pages applied, one skipped.
  const std::string unreadable = page("unreadable", "61 25 * * 9");
  const std::string own = page("own", "0 8 * * 1");
  const std::string none = page("none", std::nullopt);
  open();
  bool dismissed = false;
  SiteScheduleSheet sheet(&parent, *model, "shop.example", [&] { dismissed = true; });
  sheet.present();
  click(sheet.applyButton());
  ASSERT_TRUE(test::waitUntil([&] { return dismissed; }));
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(storedRecord(unreadable)["schedule"]["rule"], "0 9 * * *");
  EXPECT_EQ(storedRecord(none)["schedule"]["rule"], "0 9 * * *");
  EXPECT_EQ(storedRecord(own)["schedule"]["rule"], "0 8 * * 1");
  EXPECT_EQ(model->warningMessage(),
            text("サイト一括リマインダー: %lld 件に適用（個別リマインダーあり/対象外で %lld 件スキップ）。",
                 {2, 1}));
}

TEST_F(ReminderEditorTest, TheSelectionSheetSetsEverySelectedItem) {
  std::vector<std::string> ids;
  for (const char* url : {"https://a.example/", "https://b.example/", "https://c.example/",
                          "https://d.example/"}) {
    ids.push_back(library.add({.url = url}).id);
  }
  open();
  model->setSelectedItemIDs({ids[0], ids[1], ids[2]});
  bool dismissed = false;
  SelectionScheduleSheet sheet(&parent, *model, [&] { dismissed = true; });
  sheet.present();
  EXPECT_EQ(sheet.titleLabel().get_text().raw(), text("リマインダーを一括設定 — %lld 件", {3}));
  EXPECT_EQ(sheet.ruleLine().get_text().raw(), "cron: 0 9 * * *");
  EXPECT_EQ(sheet.get_default_widget(), &sheet.applyButton());
  // The cron line follows the pickers at once, before anything is applied; entry 3 is minute 15.
  sheet.editor().minutePicker().set_selected(3);
  EXPECT_EQ(sheet.ruleLine().get_text().raw(), "cron: 15 9 * * *");

  click(sheet.applyButton());
  // While the edit runs the button is insensitive, which keeps a second click from applying the
  // rule again.
  EXPECT_TRUE(sheet.isApplying());
  EXPECT_FALSE(sheet.applyButton().get_sensitive());
  ASSERT_TRUE(test::waitUntil([&] { return dismissed; }));
  test::ViewModelLibrary::waitForEdits(*model);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(storedRecord(ids[i])["schedule"]["rule"], "15 9 * * *");
  }
  EXPECT_FALSE(hasStoredSchedule(ids[3]));
  EXPECT_EQ(model->warningMessage(), text("リマインダーを %lld 件に設定しました。", {3}));

  // The title follows the selection.
  model->setSelectedItemIDs({ids[3]});
  EXPECT_EQ(sheet.titleLabel().get_text().raw(), text("リマインダーを一括設定 — %lld 件", {1}));
}

TEST_F(ReminderEditorTest, TheSiteSheetSetsTheSiteAndItsPagesAndCountsAFailedSaveApart) {
  std::vector<std::string> pages;
  for (int page = 0; page < 4; ++page) {
    // The four pages cover three outcomes: 0 and 2 are set, 1 is skipped for its own reminder, and
    // 3 is made to fail below.
    pages.push_back(
        library
            .add({.url = "https://shop.example/p" + std::to_string(page),
                  .schedule = page == 1 ? std::optional<ScheduleInfo>(ScheduleInfo{
                                              .rule = "0 8 * * 1", .timezone = "UTC"})
                                        : std::nullopt})
            .id);
  }
  // The www host is a site of its own here, so applying a rule to shop.example must not touch this
  // item.
  const std::string other = library.add({.url = "https://www.shop.example/"}).id;
  open();
  // One page's record goes behind the view model's back: its save fails.
  std::filesystem::remove(library.store().metadataURL(pages[3]));

  bool dismissed = false;
  SiteScheduleSheet sheet(&parent, *model, "shop.example", [&] { dismissed = true; });
  sheet.present();
  EXPECT_EQ(sheet.titleLabel().get_text().raw(), text("サイト一括リマインダー — %@", {"shop.example"}));
  click(sheet.applyButton());
  ASSERT_TRUE(test::waitUntil([&] { return dismissed; }));
  test::ViewModelLibrary::waitForEdits(*model);

  EXPECT_EQ(storedRecord(pages[0])["schedule"]["rule"], "0 9 * * *");
  EXPECT_EQ(storedRecord(pages[1])["schedule"]["rule"], "0 8 * * 1");
  EXPECT_EQ(storedRecord(pages[2])["schedule"]["rule"], "0 9 * * *");
  EXPECT_FALSE(hasStoredSchedule(other));
  // The rule is also stored for the site itself, in a file separate from the records of its pages.
  const JSON site =
      JSON::parse(test::fileText(library.libraryURL() / "sites" / "shop.example" / "site.json"));
  EXPECT_EQ(site["schedule"]["rule"], "0 9 * * *");
  // Two pages saved, one skipped for its own reminder; the failed one is counted apart.
  EXPECT_EQ(model->warningMessage(),
            text("サイト一括リマインダー: %lld 件に適用（個別リマインダーあり/対象外で %lld 件スキップ）。",
                 {2, 1}));
  EXPECT_EQ(model->errorMessage(),
            text("サイト一括リマインダー: %lld 件の保存に失敗しました。", {1}));
}

TEST_F(ReminderEditorTest, CloseLeavesEverythingAsItWas) {
  const std::string id = library.add({.url = "https://a.example/"}).id;
  open();
  model->setSelectedItemIDs({id});
  // The file's text is taken before the sheet opens and compared whole, so a change to any field
  // would show.
  const std::string before = test::fileText(library.store().metadataURL(id));
  bool dismissed = false;
  SelectionScheduleSheet sheet(&parent, *model, [&] { dismissed = true; });
  sheet.present();
  click(sheet.closeButton());
  // Checked without polling: the close button must call the dismiss callback before the click
  // returns, unlike the apply button.
  EXPECT_TRUE(dismissed);
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(test::fileText(library.store().metadataURL(id)), before);
  EXPECT_EQ(model->warningMessage(), std::nullopt);
}

TEST_F(ReminderEditorTest, EscapeAndControlWCloseEverySheet) {
  open();
  struct Key {
    const char* name;
    guint keyval;
    GdkModifierType modifiers;
  };
  const Key keys[] = {{"Escape", GDK_KEY_Escape, GdkModifierType(0)},
                      {"Ctrl+W", GDK_KEY_w, GDK_CONTROL_MASK}};
  using MakeSheet = std::function<std::unique_ptr<Gtk::Window>(std::function<void()>)>;
  // A factory for each sheet lets the loops below build a fresh window for each pair of sheet and
  // key: 3 × 2 = 6 windows.
  const std::vector<std::pair<const char*, MakeSheet>> sheets = {
      {"registration",
       [&](auto dismiss) { return std::make_unique<SiteRegistrationSheet>(&parent, *model, dismiss); }},
      {"selection",
       [&](auto dismiss) { return std::make_unique<SelectionScheduleSheet>(&parent, *model, dismiss); }},
      {"site",
       [&](auto dismiss) {
         return std::make_unique<SiteScheduleSheet>(&parent, *model, "a.example", dismiss);
       }},
  };
  for (const auto& [name, make] : sheets) {
    for (const Key& key : keys) {
      SCOPED_TRACE(std::string(name) + " " + key.name);
      bool dismissed = false;
      // The sheet is declared after dismissed and so destroyed first, which keeps its callback
      // from outliving the variable it refers to.
      std::unique_ptr<Gtk::Window> sheet = make([&] { dismissed = true; });
      sheet->present();
      EXPECT_TRUE(sheet->get_modal());
      EXPECT_EQ(sheet->get_transient_for(), &parent);
      // The shortcut is looked up by key and modifiers and activated directly, without sending a
      // key event. The ASSERT below ends the test if the window has no such shortcut, before the
      // action is used.
      GtkShortcutAction* action = test::windowShortcutAction(*sheet, key.keyval, key.modifiers);
      ASSERT_NE(action, nullptr);
      EXPECT_TRUE(gtk_shortcut_action_activate(action, GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                               GTK_WIDGET(sheet->gobj()), nullptr));
      // The callback alone is not enough: the window must also have hidden itself.
      EXPECT_TRUE(test::waitUntil([&] { return dismissed && !sheet->get_visible(); }));
    }
  }
}

}  // namespace
}  // namespace kvn
