#include "KavennaApp/MainWindow/LibraryPane.hpp"

#include <utility>

namespace kvn {

LibraryPane::LibraryPane(LibraryViewModel& viewModel, ItemGridPane::Services grid,
                         SiteOverviewPane::Services sites)
    : viewModel_(viewModel),
      itemGrid_(std::move(grid)),
      siteOverview_(std::move(sites)),
      refresh_([this] { refresh(); }) {
  set_hexpand(true);
  set_vexpand(true);
  // Only the page on screen is measured: a homogeneous stack would measure the hidden one with
  // every layout of the window, the site overview's cards included.
  set_hhomogeneous(false);
  set_vhomogeneous(false);
  add(itemGrid_);
  add(siteOverview_);
  propertyChanged_ =
      refresh_.scheduleOnChangesOf(viewModel_, {LibraryViewModel::Property::isViewingSites});
  refresh();
}

LibraryPane::~LibraryPane() { propertyChanged_.disconnect(); }

void LibraryPane::refresh() {
  if (viewModel_.isViewingSites()) {
    set_visible_child(siteOverview_);
  } else {
    set_visible_child(itemGrid_);
  }
}

void LibraryPane::setCardImages(const CardImageSource& images) {
  itemGrid_.setCardImages(images);
  siteOverview_.setCardImages(images);
}

std::vector<std::string> LibraryPane::listedItemIDs() const {
  if (viewModel_.isViewingSites()) return {};
  return itemGrid_.shownItemIDs();
}

std::vector<std::string> LibraryPane::listedDomains() const {
  if (!viewModel_.isViewingSites()) return {};
  return siteOverview_.listedDomains();
}

}  // namespace kvn
