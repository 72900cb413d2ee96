#include "KavennaApp/Schedules/CandidateList.hpp"

#include <algorithm>
#include <unordered_set>

#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Schedules/SchedulesStyle.hpp"

namespace kvn {

namespace {

constexpr int rowHeight = 26;
constexpr int listPadding = 36;
constexpr int minimumHeight = 120;
constexpr int maximumHeight = 240;

// The row's URL label and the reason label after it, the two children of its check box's box.
struct RowLabels {
  Gtk::Label* url = nullptr;
  Gtk::Label* reason = nullptr;
};

RowLabels rowLabels(Gtk::CheckButton& check) {
  Gtk::Widget* box = check.get_child();
  Gtk::Widget* url = box ? box->get_first_child() : nullptr;
  Gtk::Widget* reason = url ? url->get_next_sibling() : nullptr;
  return {dynamic_cast<Gtk::Label*>(url), dynamic_cast<Gtk::Label*>(reason)};
}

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
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    label->set_single_line_mode(true);
    label->set_xalign(0);
    label->set_hexpand(true);
    label->add_css_class(SchedulesStyle::calloutClass);
    auto* reason = Gtk::make_managed<Gtk::Label>();
    reason->set_single_line_mode(true);
    reason->add_css_class(SchedulesStyle::captionClass);
    reason->add_css_class(SchedulesStyle::orangeClass);
    reason->set_visible(false);
    box->append(*label);
    box->append(*reason);
    check->set_child(*box);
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
    const RowLabels labels = rowLabels(*check);
    if (labels.url) labels.url->set_text(urls_[position]);
    const std::optional<std::string> why = reason(position);
    if (labels.reason) {
      labels.reason->set_text(why.value_or(std::string()));
      labels.reason->set_visible(why.has_value());
    }
    check->set_tooltip_text(why ? urls_[position] + "\n" + *why : urls_[position]);
  });
  view_.set_factory(factory);
  view_.set_model(Gtk::NoSelection::create(shown_));
  set_child(view_);
}

CandidateList::~CandidateList() { feeding_.disconnect(); }

void CandidateList::setURLs(const std::vector<std::string>& urls,
                            const std::vector<std::string>& localURLs) {
  feeding_.disconnect();
  urls_ = urls;
  const std::unordered_set<std::string> local(localURLs.begin(), localURLs.end());
  local_.clear();
  for (const std::string& url : urls) local_.push_back(local.contains(url));
  selected_.assign(urls.size(), true);
  for (std::size_t position = 0; position < urls.size(); ++position) {
    if (local_[position]) selected_[position] = false;
  }
  selectedCount_ = std::count(selected_.begin(), selected_.end(), true);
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

std::optional<std::string> CandidateList::reason(std::size_t position) const {
  if (position >= size() || !local_[position]) return std::nullopt;
  return KVNLocalization::text("ローカルネットワーク内のホストのため未選択");
}

}  // namespace kvn
