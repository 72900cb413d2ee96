/*
 * Shows one item's stored reminder and lets the user register, change or remove it through the
 * view model. show takes a copy of the item, reloads the pickers only if the item or its rule
 * differs, and then rebuilds the labels and rows with showSchedule. registerPreset and
 * removeSchedule only send a request and redraw nothing themselves; the outcome appears with a
 * later call of show. In between, pendingRegisteredRule_ keeps the pickers from falling back to
 * the default while no rule is stored.
 */
#include "KavennaApp/Schedules/ScheduleSectionView.hpp"

#include <utility>

#include "KVNCore/Schedule/CronSchedule.hpp"
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Schedules/SchedulesStyle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

constexpr int spacing = 6;
// The table of the texts that read differently here than in the library window's lists.
constexpr std::string_view reminderTable = "reminder";

std::string formatted(Date date) { return UserFacingDateFormat::dateTimeFormatter().string(date); }

// The reminder runner reads the stored rule; one it cannot read never comes due.
bool canRemind(const ScheduleInfo& schedule) {
  return CronSchedule::storedReminderRule(schedule.rule).has_value();
}

// The label is managed: the container it is appended to owns it, so each result has to be given a
// parent.
Gtk::Label& captionLabel(const std::string& shown, const char* colourClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(shown);
  label->add_css_class(SchedulesStyle::captionClass);
  label->add_css_class(colourClass);
  label->set_xalign(0);
  return *label;
}

}  // namespace

ScheduleSectionView::ScheduleSectionView(MakeRow makeRow)
    : Gtk::Box(Gtk::Orientation::VERTICAL, spacing),
      makeRow_(std::move(makeRow)),
      reminderLabel_(Gtk::Orientation::HORIZONTAL, 4),
      invalidRule_(Gtk::Orientation::HORIZONTAL, 4),
      noReminder_(text(
          "リマインダーはありません。周期を選んで登録すると、時刻を過ぎたページが「撮影待ち」に入ります。")),
      rows_(Gtk::Orientation::VERTICAL, spacing),
      editor_(SchedulePresetEditor::sectionWidths),
      about_(text("ごろ")),
      register_(text("リマインダーを登録")),
      timeGroup_(Gtk::Orientation::HORIZONTAL, spacing),
      editorRow_(spacing, spacing, spacing),
      infoLine_(Gtk::Orientation::HORIZONTAL, 4) {
  SchedulesStyle::install();
  set_halign(Gtk::Align::FILL);
  set_hexpand(true);

  reminderLabel_.append(makeDecorativeSymbol("alarm-symbolic"));
  reminderLabel_.append(captionLabel(text("リマインダーあり", {}, reminderTable), SchedulesStyle::blueClass));
  reminderLabel_.add_css_class(SchedulesStyle::blueClass);
  append(reminderLabel_);

  invalidRule_.append(makeDecorativeSymbol("dialog-warning-symbolic"));
  invalidRule_.append(wrapWithinWidth(captionLabel(
      text("ルールが正しくないため、このリマインダーは通知しません。周期を選んで「リマインダーを変更」で置き換えてください。"),
      SchedulesStyle::orangeClass)));
  invalidRule_.add_css_class(SchedulesStyle::orangeClass);
  append(invalidRule_);

  noReminder_.add_css_class(SchedulesStyle::captionClass);
  noReminder_.add_css_class(AppTheme::tertiaryTextClass);
  wrapWithinWidth(noReminder_);
  noReminder_.set_tooltip_text(
      text("定時ちょうどではなく、時刻を過ぎていたら撮影待ちに入れるキャッチアップ方式です。"));
  append(noReminder_);
  append(rows_);

  auto* removeTitle = Gtk::make_managed<Gtk::Label>(text("リマインダーを解除", {}, reminderTable));
  remove_.set_child(makeSymbolAndTitle("edit-clear-symbolic", *removeTitle));
  remove_.set_tooltip_text(text("リマインダーと欠測記録を削除します。撮影済みの世代は残ります"));
  remove_.set_halign(Gtk::Align::START);
  remove_.signal_clicked().connect([this] { removeSchedule(); });
  append(remove_);

  editor_.dayPicker().set_tooltip_text(
      text("29〜31 日は存在しない月には実行されません（cron 標準の挙動）"));
  about_.add_css_class(SchedulesStyle::captionClass);
  about_.add_css_class(AppTheme::secondaryTextClass);
  about_.set_tooltip_text(
      text("リマインダーは指定時刻ちょうどではなく、時刻を過ぎたら撮影待ちに入ります"));
  register_.set_tooltip_text(text("登録時のタイムゾーンで評価されます。同一 URL は 1 日 1 回までです"));
  register_.signal_clicked().connect([this] { registerPreset(); });
  // "ごろ" qualifies the time, so it stays beside the pickers when the button moves below them.
  timeGroup_.append(editor_);
  timeGroup_.append(about_);
  editorRow_.append(timeGroup_, 0);
  editorRow_.append(register_, 1);
  editorRow_.set_halign(Gtk::Align::FILL);
  append(editorRow_);

  infoLine_.append(makeDecorativeSymbol("dialog-information-symbolic"));
  Gtk::Label& info = captionLabel(text("時刻になったら「撮影待ち」に入り、撮影は手動で行います。"),
                                  AppTheme::tertiaryTextClass);
  // Wraps in a narrow pane instead of widening it.
  infoLine_.append(wrapWithinWidth(info));
  infoLine_.add_css_class(AppTheme::tertiaryTextClass);
  infoLine_.set_tooltip_text(text("自動撮影は行いません。通知が許可されている場合は通知も出します。"));
  append(infoLine_);

  // The pickers follow the stored rule each time the section comes on screen.
  signal_map().connect([this] {
    // The section can come on screen before the first show, and syncPickersFromSchedule reads
    // item_ without checking it.
    if (item_) syncPickersFromSchedule();
  });
  // No item is set yet, so the section starts in its state without a reminder.
  showSchedule();
}

void ScheduleSectionView::show(LibraryViewModel& viewModel, const ItemMetadata& item) {
  viewModel_ = &viewModel;
  // item_ still holds the item shown before, so this and the rule comparison must come before it
  // is replaced.
  const bool otherItem = !item_ || item_->id != item.id;
  const auto storedRule = [](const std::optional<ItemMetadata>& shown) {
    return shown && shown->schedule ? std::optional<std::string>(shown->schedule->rule)
                                    : std::nullopt;
  };
  const bool ruleChanged = storedRule(item_) != storedRule(item);
  item_ = item;
  // Cleared before the sync: a rule sent for the former item would otherwise keep that item's
  // picker values when the new one has no reminder.
  if (otherItem) pendingRegisteredRule_.reset();
  // An update of the same item with the same rule, such as one that adds a missed run, leaves the
  // pickers alone, so a choice in progress survives.
  if (otherItem || ruleChanged) syncPickersFromSchedule();
  showSchedule();
}

void ScheduleSectionView::syncPickersFromSchedule() {
  if (!item_->schedule) {
    // With nothing stored the pickers return to the default preset, unless a rule was sent and is
    // still awaited; then the user's choice stays.
    if (!pendingRegisteredRule_) editor_.setPreset(SchedulePreset{});
    return;
  }
  // Any stored rule ends the wait, whether or not it equals the one that was sent.
  pendingRegisteredRule_.reset();
  // Loaded as far as they go, the fields of a rule that is not valid would give it back.
  if (!canRemind(*item_->schedule)) {
    editor_.setPreset(SchedulePreset{});
    return;
  }
  // Loading starts from the current preset because load overwrites only what it can read. The rule
  // "0 9 * * 1" sets weekly, weekday 1, hour 9 and minute 0, and the day of the month stays as it
  // was.
  SchedulePreset preset = editor_.preset();
  if (preset.load(item_->schedule->rule)) editor_.setPreset(preset);
}

void ScheduleSectionView::registerPreset() {
  if (!viewModel_ || !item_) return;
  const std::string rule = editor_.preset().rule();
  // Set before the request goes out, so that even a show made during that call would find it.
  pendingRegisteredRule_ = rule;
  viewModel_->setSchedule(item_->id, rule);
}

void ScheduleSectionView::removeSchedule() {
  if (viewModel_ && item_) viewModel_->removeSchedule(item_->id);
}

// Wraps the value in the host's row, or uses the bare label when makeRow_ is empty; the caption is
// then kept only in shownRows_.
void ScheduleSectionView::addRow(const std::string& caption, const std::string& value,
                                 bool orange, const char* help, bool selectable) {
  auto* label = Gtk::make_managed<Gtk::Label>(value);
  wrapWithinWidth(*label);
  label->set_selectable(selectable);
  label->add_css_class(orange ? SchedulesStyle::orangeClass : AppTheme::secondaryTextClass);
  Gtk::Widget& row = makeRow_
                         ? makeRow_(caption, *label)
                         : static_cast<Gtk::Widget&>(*label);
  // Handed over only when asked: the rows are made anew for every item shown, and a tooltip set
  // on each asked the display server where the pointer is.
  if (help) setQueriedTooltip(row, help);
  rows_.append(row);
  shownRows_.push_back({caption, value, orange});
}

void ScheduleSectionView::showSchedule() {
  while (Gtk::Widget* child = rows_.get_first_child()) rows_.remove(*child);
  // Emptied together with the widgets, so that shownRows_ matches rows_ entry for entry.
  shownRows_.clear();
  // One branch is a member and the other a temporary, so the result is a copy, which the const
  // reference keeps alive until the function ends. It does not refer into item_.
  const std::optional<ScheduleInfo>& schedule =
      item_ ? item_->schedule : std::optional<ScheduleInfo>();
  const bool valid = schedule && canRemind(*schedule);
  // Exactly one of the next three is visible: a readable rule, an unreadable one, or no reminder.
  reminderLabel_.set_visible(valid);
  invalidRule_.set_visible(schedule && !valid);
  noReminder_.set_visible(!schedule);
  rows_.set_visible(schedule.has_value());
  remove_.set_visible(schedule.has_value());
  register_.set_label(schedule ? text("リマインダーを変更") : text("リマインダーを登録"));
  if (!schedule) return;
  addRow(text("ルール"), text("%@（TZ: %@）", {schedule->rule, schedule->timezone}), false,
         nullptr, true);
  // An unreadable rule never comes due, so nextRun is not consulted and the row says so in orange.
  if (!valid) {
    addRow(text("次回リマインド"), text("通知しません"), true);
  } else {
    addRow(text("次回リマインド"),
           schedule->nextRun ? text("%@ ごろ", {formatted(*schedule->nextRun)}) : "-", false);
  }
  if (schedule->reminderDueAt) {
    addRow(text("撮影待ち", {}, reminderTable), formatted(*schedule->reminderDueAt), true);
  }
  addRow(text("前回通知"), schedule->lastRun ? formatted(*schedule->lastRun) : text("未実行"),
         false);
  // The check also guards back(), which is undefined on an empty list. The last element is shown
  // as the latest run, so the list has to be in ascending order of time.
  if (!schedule->missedRuns.empty()) {
    const std::string help = text(
        "アプリ停止中などに逃した回の予定時刻です（溜まった回は最新 1 回だけ撮り、残りは時刻のみ記録します）");
    addRow(text("欠測"),
           text("%lld 回（最新: %@）",
                {static_cast<std::int64_t>(schedule->missedRuns.size()),
                 formatted(schedule->missedRuns.back())}),
           true, help.c_str());
  }
}

}  // namespace kvn
