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

int CandidateList::listHeight(std::size_t candidates) {
  const std::int64_t height = static_cast<std::int64_t>(candidates) * rowHeight + listPadding;
  return static_cast<int>(std::clamp<std::int64_t>(height, minimumHeight, maximumHeight));
}

CandidateList::CandidateList() : shown_(Gtk::StringList::create({})) {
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
      const guint position = listItem->get_position();
      if (position == GTK_INVALID_LIST_POSITION || position >= selected_.size()) return;
      if (selected_[position] == check->get_active()) return;
      selected_[position] = check->get_active();
      selectedCount_ += check->get_active() ? 1 : -1;
      selectionChanged_.emit();
    });
  });
  factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
    const guint position = item->get_position();
    auto* check = dynamic_cast<Gtk::CheckButton*>(item->get_child());
    if (!check || position >= urls_.size()) return;
    // The choice is set first, so the toggle this causes changes nothing.
    check->set_active(selected_[position]);
    if (auto* label = dynamic_cast<Gtk::Label*>(check->get_child())) {
      label->set_text(urls_[position]);
    }
    check->set_tooltip_text(urls_[position]);
  });
  view_.set_factory(factory);
  view_.set_model(Gtk::NoSelection::create(shown_));
  set_child(view_);
}

CandidateList::~CandidateList() { feeding_.disconnect(); }

void CandidateList::setURLs(const std::vector<std::string>& urls) {
  feeding_.disconnect();
  urls_ = urls;
  selected_.assign(urls.size(), true);
  selectedCount_ = static_cast<std::int64_t>(urls.size());
  shown_->splice(0, shown_->get_n_items(), {});
  set_size_request(-1, listHeight(urls.size()));
  showMore();
  if (shownCount() < urls_.size()) {
    feeding_ = Glib::signal_idle().connect([this] {
      showMore();
      return shownCount() < urls_.size();
    });
  }
  selectionChanged_.emit();
}

void CandidateList::showMore() {
  const std::size_t from = shownCount();
  const std::size_t to = std::min(urls_.size(), from + pagesPerTurn);
  std::vector<Glib::ustring> more(urls_.begin() + static_cast<std::ptrdiff_t>(from),
                                  urls_.begin() + static_cast<std::ptrdiff_t>(to));
  shown_->splice(static_cast<guint>(from), 0, more);
}

void CandidateList::setAll(bool selected) {
  selected_.assign(urls_.size(), selected);
  selectedCount_ = selected ? static_cast<std::int64_t>(urls_.size()) : 0;
  // The rows in view are bound again with the new choice.
  const guint shown = shown_->get_n_items();
  g_list_model_items_changed(G_LIST_MODEL(shown_->gobj()), 0, shown, shown);
  selectionChanged_.emit();
}

void CandidateList::setSelected(std::size_t position, bool selected) {
  if (position >= size() || selected_[position] == selected) return;
  selected_[position] = selected;
  selectedCount_ += selected ? 1 : -1;
  if (position < shownCount()) {
    g_list_model_items_changed(G_LIST_MODEL(shown_->gobj()), static_cast<guint>(position), 1, 1);
  }
  selectionChanged_.emit();
}

std::vector<std::string> CandidateList::selectedURLs() const {
  std::vector<std::string> urls;
  for (std::size_t position = 0; position < urls_.size(); ++position) {
    if (selected_[position]) urls.push_back(urls_[position]);
  }
  return urls;
}

std::string CandidateList::url(std::size_t position) const {
  return position < size() ? urls_[position] : std::string();
}

bool CandidateList::isSelected(std::size_t position) const {
  return position < size() && selected_[position];
}

}  // namespace kvn
