#include "KavennaApp/ItemDetail/ReminderSection.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/DetailText.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Library/ReminderSummary.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The group box's inset around its content.
constexpr int groupInset = 4;

}  // namespace

ReminderSection::ReminderSection(const ItemDetailServices& services)
    : ItemDetailSection(Gtk::Orientation::VERTICAL, 8),
      services_(services),
      heading_(text("撮影リマインダー")),
      content_(Gtk::Orientation::VERTICAL, 4),
      edit_(text("リマインダーを編集…")) {
  ItemDetailStyle::install();
  ItemDetailStyle::styleHeading(heading_);
  append(heading_);
  for (Gtk::Label* label : {&summary_, &rule_}) {
    label->set_xalign(0);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  }
  summary_.add_css_class(ItemDetailStyle::calloutClass);
  rule_.add_css_class(ItemDetailStyle::captionClass);
  rule_.add_css_class(AppTheme::secondaryTextClass);
  rule_.set_selectable(true);
  edit_.set_halign(Gtk::Align::START);
  edit_.set_tooltip_text(text("この URL の撮影リマインダーを設定・変更します"));
  edit_.signal_clicked().connect([this] {
    if (services_.editReminder) services_.editReminder(itemID_);
  });
  content_.append(summary_);
  content_.append(rule_);
  content_.append(edit_);
  content_.set_margin(groupInset);
  group_.set_child(content_);
  group_.set_hexpand(true);
  append(group_);
}

void ReminderSection::update(const ItemDetailContext& context) {
  itemID_ = context.item.id;
  const auto& schedule = context.item.schedule;
  if (!schedule) {
    summary_.set_text(text("リマインダーは設定されていません"));
    rule_.set_visible(false);
  } else {
    summary_.set_text(reminderSummary(*schedule));
    rule_.set_text(text("cron: %@", {DetailText::shown(schedule->rule)}));
    rule_.set_visible(true);
  }
  // The editor is a window of its own; without it the button is shown off.
  edit_.set_sensitive(static_cast<bool>(services_.editReminder));
}

}  // namespace kvn
