#pragma once

#include <string>
#include <vector>

#include <gtkmm/stack.h>
#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"
#include "KavennaApp/MainWindow/SiteOverviewPane.hpp"

namespace kvn {

// The middle column of the library window: the site overview while the view model shows the
// sites, the item grid otherwise. Main thread only.
class LibraryPane : public Gtk::Stack {
 public:
  // The view model must outlive the pane; `grid` makes the item grid, `sites` the overview.
  LibraryPane(LibraryViewModel& viewModel, ItemGridPane::Services grid,
              SiteOverviewPane::Services sites);
  ~LibraryPane() override;

  ItemGridPane& itemGrid() { return itemGrid_; }
  const ItemGridPane& itemGrid() const { return itemGrid_; }
  SiteOverviewPane& siteOverview() { return siteOverview_; }
  const SiteOverviewPane& siteOverview() const { return siteOverview_; }

  // Replaces where the cards of both grids get their pictures.
  void setCardImages(const CardImageSource& images);

  // ---- Accessors for tests and the screenshot tour ----

  // The ids of the items the grid shows, top to bottom; empty while the sites are shown.
  std::vector<std::string> listedItemIDs() const;
  // The domains the site overview lists; empty while the item grid is shown.
  std::vector<std::string> listedDomains() const;

 private:
  void refresh();

  LibraryViewModel& viewModel_;
  ItemGridPane itemGrid_;
  SiteOverviewPane siteOverview_;
  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
