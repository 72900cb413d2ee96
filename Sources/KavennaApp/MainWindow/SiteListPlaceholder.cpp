/*
 * Lists the library's sites in plain rows, each with a domain and its page count, and opens the
 * site whose row is activated. Changes of the view model's items or of its site mode schedule
 * `refresh`, which rebuilds the rows when the site list differs from the one shown. The rebuild
 * records the domains in row order, and activation uses that record to turn a row's index back
 * into a domain.
 */
#include "KavennaApp/MainWindow/SiteListPlaceholder.hpp"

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

SiteListPlaceholder::SiteListPlaceholder(LibraryViewModel& viewModel)
    : viewModel_(viewModel),
      content_(Gtk::Orientation::VERTICAL, padding / 2),
      refresh_([this] { refresh(); }) {
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  add_css_class(AppTheme::workspaceBackgroundClass);
  content_.set_margin(padding);
  MainWindowParts::styleSecondaryCaption(heading_);
  heading_.set_xalign(0);
  content_.append(heading_);
  list_.set_selection_mode(Gtk::SelectionMode::NONE);
  list_.add_css_class("boxed-list");
  list_.set_valign(Gtk::Align::START);
  list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    if (row) activateRow(static_cast<std::size_t>(row->get_index()));
  });
  content_.append(list_);
  set_child(content_);

  using Property = LibraryViewModel::Property;
  propertyChanged_ =
      refresh_.scheduleOnChangesOf(viewModel_, {Property::items, Property::isViewingSites});
  // Fills the list at once, without waiting for a first change; outside the site mode this does
  // nothing.
  refresh();
}

SiteListPlaceholder::~SiteListPlaceholder() { propertyChanged_.disconnect(); }

void SiteListPlaceholder::refresh() {
  // The list is kept while the item grid is shown and brought up to date on return.
  if (!viewModel_.isViewingSites()) return;
  const SiteGroupList sites = viewModel_.sitesInLibrary();
  if (sites != shownSites_) rebuildSites(sites);
}

void SiteListPlaceholder::rebuildSites(const SiteGroupList& sites) {
  while (Gtk::Widget* child = list_.get_first_child()) list_.remove(*child);
  // Cleared together with the rows and refilled in the same loop below, so that index i names the
  // site of row i: the third row has index 2 and opens `listedDomains_[2]`.
  listedDomains_.clear();
  shownSites_ = sites;
  heading_.set_text(KVNLocalization::itemCount(static_cast<std::int64_t>(sites->size())));
  for (const SiteGroup& site : *sites) {
    list_.append(makeRow(site.domain, KVNLocalization::itemCount(site.count)));
    listedDomains_.push_back(site.domain);
  }
}

// An index beyond the recorded domains is ignored.
void SiteListPlaceholder::activateRow(std::size_t index) {
  if (index < listedDomains_.size()) viewModel_.openSite(listedDomains_[index]);
}

}  // namespace kvn
