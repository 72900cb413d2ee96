/*
 * Shows page URLs as a scrolled list of check rows and keeps track of which are chosen. The
 * entries vector holds the full set as soon as setURLs has stored it, while the store is a prefix
 * of it that feed() extends turn by turn. Sizes, choices and selected URLs are therefore read from
 * the vector, not from the store. Later choices, clicked or called for, go through choose(), which
 * keeps the running count; its caller then emits the selection signal.
 */
#include "KavennaApp/Schedules/CandidateList.hpp"

#include <algorithm>
#include <utility>
#include <unordered_set>

#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Schedules/CandidateRow.hpp"
#include "KavennaApp/Schedules/SchedulesStyle.hpp"

namespace kvn {

namespace {

// The list shows at least four rows; it takes whatever height its window has left beyond that,
// so its last row scrolls into view within the list instead of below the window's edge.
constexpr int minimumHeight = 120;

}  // namespace

CandidateList::CandidateList() : store_(Gio::ListStore<CandidateEntry>::create()) {
  SchedulesStyle::install();
  add_css_class(SchedulesStyle::candidateListClass);
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  set_size_request(-1, minimumHeight);
  set_vexpand(true);

  auto factory = Gtk::SignalListItemFactory::create();
  // Setup runs for a new row widget, not for a page, so the counter tells feed() whether a splice
  // made the view build rows.
  factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
    ++rowsMade_;
    item->set_child(*Gtk::make_managed<CandidateRow>(
        [this](CandidateEntry& entry, bool selected) {
          if (choose(entry, selected)) selectionChanged_.emit();
        }));
  });
  factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* row = dynamic_cast<CandidateRow*>(item->get_child())) {
      row->bind(std::dynamic_pointer_cast<CandidateEntry>(item->get_item()));
    }
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* row = dynamic_cast<CandidateRow*>(item->get_child())) row->unbind();
  });
  view_.set_factory(factory);
  view_.set_model(Gtk::NoSelection::create(store_));
  set_child(view_);
}

CandidateList::~CandidateList() { feeding_.stop(); }

void CandidateList::setURLs(const std::vector<std::string>& urls,
                            const std::vector<std::string>& localURLs) {
  const std::unordered_set<std::string> local(localURLs.begin(), localURLs.end());
  const std::string localReason =
      KVNLocalization::text("このコンピュータかローカルネットワーク内のホストのため未選択");
  std::vector<Glib::RefPtr<CandidateEntry>> entries;
  entries.reserve(urls.size());
  selectedCount_ = 0;
  for (const std::string& url : urls) {
    const bool isLocal = local.contains(url);
    entries.push_back(CandidateEntry::create(
        url, isLocal ? std::optional(localReason) : std::nullopt, !isLocal));
    if (!isLocal) ++selectedCount_;
  }
  // The old fill stops before the entries change, and the store is emptied because its length is
  // the index at which feed() goes on. With no URLs, feed() returns false and no turns are
  // started.
  feeding_.stop();
  entries_ = std::move(entries);
  store_->remove_all();
  if (feed()) feeding_.start();
  selectionChanged_.emit();
}

void CandidateList::append(std::size_t from, std::size_t to) {
  const std::vector<Glib::RefPtr<CandidateEntry>> more(
      entries_.begin() + static_cast<std::ptrdiff_t>(from),
      entries_.begin() + static_cast<std::ptrdiff_t>(to));
  store_->splice(static_cast<guint>(from), 0, more);
}

bool CandidateList::feed() {
  // Example with 1,000 pages: the first call hands over 0 to 25, and if that made 25 rows, the
  // next turn goes on from 25. If the splice of 200 to 225 makes only 5 rows, 225 to 1,000 follow
  // at once and the result is false.
  const std::size_t from = shownCount();
  const std::size_t to = std::min(entries_.size(), from + pagesPerTurn);
  const std::size_t madeBefore = rowsMade_;
  append(from, to);
  // A page given a row of its own means the list view is still filling its window of rows;
  // once it made fewer rows than pages, the rest only adds to what it can scroll to.
  if (rowsMade_ - madeBefore < to - from && to < entries_.size()) {
    append(to, entries_.size());
  }
  return shownCount() < entries_.size();
}

bool CandidateList::choose(CandidateEntry& entry, bool selected) {
  // Counting only real changes keeps the count equal to the number of selected entries. The
  // entry's own signal runs inside setSelected, before the count moves, so its listeners still see
  // the old count.
  if (!entry.setSelected(selected)) return false;
  selectedCount_ += selected ? 1 : -1;
  return true;
}

void CandidateList::setAll(bool selected) {
  // Covers entries the store has not been given yet; one signal follows for the whole change, even
  // if no entry differed.
  for (const Glib::RefPtr<CandidateEntry>& entry : entries_) choose(*entry, selected);
  selectionChanged_.emit();
}

void CandidateList::setSelected(std::size_t position, bool selected) {
  if (position < size() && choose(*entries_[position], selected)) selectionChanged_.emit();
}

std::vector<std::string> CandidateList::selectedURLs() const {
  std::vector<std::string> urls;
  for (const Glib::RefPtr<CandidateEntry>& entry : entries_) {
    if (entry->isSelected()) urls.push_back(entry->url());
  }
  return urls;
}

std::string CandidateList::url(std::size_t position) const {
  return position < size() ? entries_[position]->url() : std::string();
}

bool CandidateList::isSelected(std::size_t position) const {
  return position < size() && entries_[position]->isSelected();
}

std::optional<std::string> CandidateList::reason(std::size_t position) const {
  return position < size() ? entries_[position]->reason() : std::nullopt;
}

}  // namespace kvn
