#pragma once

#include <string>
#include <vector>

#include <gtkmm/stack.h>
#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"
#include "KavennaApp/MainWindow/SiteListPlaceholder.hpp"

namespace kvn {

// The middle column of the library window: the site overview while the view model shows the
// sites, the item grid otherwise. Main thread only.
class LibraryPane : public Gtk::Stack {
 public:
  // The view model must outlive the pane; `grid` makes the item grid.
  LibraryPane(LibraryViewModel& viewModel, ItemGridPane::Services grid);
  ~LibraryPane() override;

  ItemGridPane& itemGrid() { return itemGrid_; }
  const ItemGridPane& itemGrid() const { return itemGrid_; }
  SiteListPlaceholder& siteOverview() { return siteOverview_; }

  // ---- Accessors for tests and the screenshot tour ----

  // The ids of the items the grid shows, top to bottom; empty while the sites are shown.
  std::vector<std::string> listedItemIDs() const;
  // The domains the site overview lists; empty while the item grid is shown.
  std::vector<std::string> listedDomains() const;

 private:
  void refresh();

  LibraryViewModel& viewModel_;
  ItemGridPane itemGrid_;
  SiteListPlaceholder siteOverview_;
  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
