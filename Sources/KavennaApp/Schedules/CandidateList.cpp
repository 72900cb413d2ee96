#include "KavennaApp/Schedules/CandidateList.hpp"

#include <algorithm>

#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>

#include "KavennaApp/Schedules/SchedulesStyle.hpp"

namespace kvn {

namespace {

constexpr int rowHeight = 26;
constexpr int listPadding = 36;
constexpr int minimumHeight = 120;
constexpr int maximumHeight = 240;

}  // namespace

// One page of the list: its URL and whether it is selected.
class CandidateList::Row : public Glib::Object {
 public:
  static Glib::RefPtr<Row> create(std::string url) {
    return Glib::make_refptr_for_instance<Row>(new Row(std::move(url)));
  }

  std::string url;
  bool selected = true;

 protected:
  explicit Row(std::string rowURL) : Glib::ObjectBase(typeid(Row)), url(std::move(rowURL)) {}
};

int CandidateList::listHeight(std::size_t candidates) {
  const std::int64_t height = static_cast<std::int64_t>(candidates) * rowHeight + listPadding;
  return static_cast<int>(std::clamp<std::int64_t>(height, minimumHeight, maximumHeight));
}

CandidateList::CandidateList() : rows_(Gio::ListStore<Row>::create()) {
  SchedulesStyle::install();
  add_css_class(SchedulesStyle::candidateListClass);
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);

  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* check = Gtk::make_managed<Gtk::CheckButton>();
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    label->set_single_line_mode(true);
    label->set_xalign(0);
    label->add_css_class(SchedulesStyle::calloutClass);
    check->set_child(*label);
    item->set_child(*check);
    // The raw item: the row widget it owns holds this handler, so a reference would keep both.
    Gtk::ListItem* listItem = item.get();
    check->signal_toggled().connect([this, listItem, check] {
      auto row = std::dynamic_pointer_cast<Row>(listItem->get_item());
      if (!row || row->selected == check->get_active()) return;
      row->selected = check->get_active();
      selectedCount_ += row->selected ? 1 : -1;
      selectionChanged_.emit();
    });
  });
  factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto row = std::dynamic_pointer_cast<Row>(item->get_item());
    auto* check = dynamic_cast<Gtk::CheckButton*>(item->get_child());
    if (!row || !check) return;
    // The row's value is set first, so the toggle this causes changes nothing.
    check->set_active(row->selected);
    if (auto* label = dynamic_cast<Gtk::Label*>(check->get_child())) label->set_text(row->url);
    check->set_tooltip_text(row->url);
  });
  view_.set_factory(factory);
  view_.set_model(Gtk::NoSelection::create(rows_));
  set_child(view_);
}

void CandidateList::setURLs(const std::vector<std::string>& urls) {
  std::vector<Glib::RefPtr<Row>> rows;
  rows.reserve(urls.size());
  for (const std::string& url : urls) rows.push_back(Row::create(url));
  // One change for the whole list.
  rows_->splice(0, rows_->get_n_items(), rows);
  selectedCount_ = static_cast<std::int64_t>(urls.size());
  set_size_request(-1, listHeight(urls.size()));
  selectionChanged_.emit();
}

void CandidateList::setAll(bool selected) {
  const guint count = rows_->get_n_items();
  for (guint position = 0; position < count; ++position) {
    rows_->get_item(position)->selected = selected;
  }
  selectedCount_ = selected ? count : 0;
  // The rows in view are bound again with the new values.
  g_list_model_items_changed(G_LIST_MODEL(rows_->gobj()), 0, count, count);
  selectionChanged_.emit();
}

void CandidateList::setSelected(std::size_t position, bool selected) {
  if (position >= size()) return;
  auto row = rows_->get_item(static_cast<guint>(position));
  if (row->selected == selected) return;
  row->selected = selected;
  selectedCount_ += selected ? 1 : -1;
  g_list_model_items_changed(G_LIST_MODEL(rows_->gobj()), static_cast<guint>(position), 1, 1);
  selectionChanged_.emit();
}

std::size_t CandidateList::size() const { return rows_->get_n_items(); }

std::vector<std::string> CandidateList::selectedURLs() const {
  std::vector<std::string> urls;
  const guint count = rows_->get_n_items();
  for (guint position = 0; position < count; ++position) {
    auto row = rows_->get_item(position);
    if (row->selected) urls.push_back(row->url);
  }
  return urls;
}

std::string CandidateList::url(std::size_t position) const {
  return position < size() ? rows_->get_item(static_cast<guint>(position))->url : std::string();
}

bool CandidateList::isSelected(std::size_t position) const {
  return position < size() && rows_->get_item(static_cast<guint>(position))->selected;
}

}  // namespace kvn
