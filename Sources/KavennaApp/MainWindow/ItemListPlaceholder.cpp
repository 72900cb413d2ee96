/*
 * Fills a scrolled list box from the view model, with either items or sites as rows, and passes
 * clicks on rows back to it. A change of one of the watched properties schedules a refresh, which
 * rebuilds the rows only when the list to show differs from the one last built. Row order ties the
 * widgets to the id and domain vectors: row n belongs to entry n, and at most one of the two
 * vectors is filled at a time.
 */
#include "KavennaApp/MainWindow/ItemListPlaceholder.hpp"

#include <algorithm>

#include <gtkmm/listboxrow.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowParts.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

constexpr int padding = 12;
constexpr int rowPadding = 6;
constexpr int rowSpacing = 2;

// The widgets are managed: the row belongs to the list box it is appended to, and the reference is
// good only while the row stays there.
Gtk::ListBoxRow& makeRow(const std::string& title, const std::string& detail) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, rowSpacing);
  box->set_margin(rowPadding);
  auto* titleLabel = Gtk::make_managed<Gtk::Label>(title);
  titleLabel->set_xalign(0);
  titleLabel->set_ellipsize(Pango::EllipsizeMode::END);
  box->append(*titleLabel);
  auto* detailLabel = Gtk::make_managed<Gtk::Label>(detail);
  MainWindowParts::styleSecondaryCaption(*detailLabel);
  detailLabel->set_xalign(0);
  detailLabel->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  box->append(*detailLabel);
  auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
  row->set_child(*box);
  return *row;
}

}  // namespace

ItemListPlaceholder::ItemListPlaceholder(LibraryViewModel& viewModel)
    : viewModel_(viewModel),
      content_(Gtk::Orientation::VERTICAL, padding / 2),
      refresh_([this] { refresh(); }) {
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  add_css_class(AppTheme::workspaceBackgroundClass);
  content_.set_margin(padding);
  MainWindowParts::styleSecondaryCaption(heading_);
  heading_.set_xalign(0);
  content_.append(heading_);
  list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
  list_.add_css_class("boxed-list");
  list_.set_valign(Gtk::Align::START);
  list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    if (row && !marking_) activateRow(static_cast<std::size_t>(row->get_index()));
  });
  content_.append(list_);
  set_child(content_);

  using Property = LibraryViewModel::Property;
  propertyChanged_ = refresh_.scheduleOnChangesOf(
      viewModel_, {Property::items, Property::searchText, Property::selectedFolder,
                   Property::isViewingSites, Property::selectedDomain, Property::selectedTags,
                   Property::untaggedOnly, Property::tagFilterMatchAll, Property::selectedItemID});
  // Fills the list at once; the connection above only reacts to later changes.
  refresh();
}

ItemListPlaceholder::~ItemListPlaceholder() { propertyChanged_.disconnect(); }

void ItemListPlaceholder::clear() {
  while (Gtk::Widget* child = list_.get_first_child()) list_.remove(*child);
  listedItemIDs_.clear();
  listedDomains_.clear();
}

void ItemListPlaceholder::refresh() {
  if (viewModel_.isViewingSites()) {
    const SiteGroupList sites = viewModel_.sitesInLibrary();
    if (sites != shownSites_) rebuildSites(sites);
    return;
  }
  const LibraryItemList items = viewModel_.displayedItems();
  if (items != shownItems_) rebuildItems(items);
  markSelection();
}

void ItemListPlaceholder::rebuildItems(const LibraryItemList& items) {
  clear();
  shownItems_ = items;
  shownSites_ = nullptr;
  // The heading counts the full list, not the rows: 450 items give a heading of 450 above 300
  // rows.
  heading_.set_text(KVNLocalization::itemCount(static_cast<std::int64_t>(items->size())));
  const std::size_t shown = std::min(items->size(), maximumRows);
  for (std::size_t index = 0; index < shown; ++index) {
    const LibraryItem& item = (*items)[index];
    list_.append(makeRow(item->title, item->url));
    listedItemIDs_.push_back(item->id);
  }
}

void ItemListPlaceholder::rebuildSites(const SiteGroupList& sites) {
  clear();
  shownSites_ = sites;
  // With the item list forgotten, a return to the item scope compares unequal and rebuilds, even
  // if the view model hands back the same list.
  shownItems_ = nullptr;
  heading_.set_text(KVNLocalization::itemCount(static_cast<std::int64_t>(sites->size())));
  for (const SiteGroup& site : *sites) {
    list_.append(makeRow(site.domain, KVNLocalization::itemCount(site.count)));
    listedDomains_.push_back(site.domain);
  }
}

void ItemListPlaceholder::markSelection() {
  const std::optional<std::string>& selected = viewModel_.selectedItemID();
  marking_ = true;
  list_.unselect_all();
  if (selected) {
    // An id found at offset 2 marks row 2. A selected item past the row limit is not found and
    // leaves no row marked.
    const auto found = std::find(listedItemIDs_.begin(), listedItemIDs_.end(), *selected);
    if (found != listedItemIDs_.end()) {
      list_.select_row(*list_.get_row_at_index(static_cast<int>(found - listedItemIDs_.begin())));
    }
  }
  marking_ = false;
}

std::string ItemListPlaceholder::markedItemID() const {
  const Gtk::ListBoxRow* row = list_.get_selected_row();
  // In the site overview a row can be selected while there are no item ids; the empty check keeps
  // `at` from throwing then.
  if (!row || listedItemIDs_.empty()) return "";
  return listedItemIDs_.at(static_cast<std::size_t>(row->get_index()));
}

// Items can be tried first because the vector of the scope not shown is empty. An index past the
// end does nothing.
void ItemListPlaceholder::activateRow(std::size_t index) {
  if (index < listedItemIDs_.size()) {
    viewModel_.setSelectedItemID(listedItemIDs_[index]);
  } else if (index < listedDomains_.size()) {
    viewModel_.openSite(listedDomains_[index]);
  }
}

}  // namespace kvn
