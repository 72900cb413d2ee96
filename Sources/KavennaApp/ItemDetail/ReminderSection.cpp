/*
 * Frames a schedule view under a heading and passes it the view model and item on each update. The
 * view is given a factory for its captioned rows, which keeps it free of the detail pane's row
 * type.
 */
#include "KavennaApp/ItemDetail/ReminderSection.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/ItemDetail/LabeledInfoRow.hpp"

namespace kvn {

namespace {

// The group box's inset around its content.
constexpr int groupInset = 4;

}  // namespace

ReminderSection::ReminderSection(const ItemDetailServices&)
    : ItemDetailSection(Gtk::Orientation::VERTICAL, 8),
      heading_(KVNLocalization::text("撮影リマインダー")),
      schedule_([](const std::string& caption, Gtk::Widget& content) -> Gtk::Widget& {
        // The row is managed, so the container that receives it owns it.
        return *Gtk::make_managed<LabeledInfoRow>(caption, content);
      }) {
  ItemDetailStyle::install();
  ItemDetailStyle::styleHeading(heading_);
  append(heading_);
  schedule_.set_margin(groupInset);
  group_.set_child(schedule_);
  group_.set_hexpand(true);
  append(group_);
}

void ReminderSection::update(const ItemDetailContext& context) {
  schedule_.show(context.viewModel, context.item);
}

}  // namespace kvn
