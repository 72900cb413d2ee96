#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"

namespace kvn {

// The library pane until the item grid and the site overview exist: a plain list of what the
// pane would show. In the item scope it lists the first `maximumRows` displayed items, each with
// its title and URL; clicking one selects it, and the selected item's row is marked. In the site
// overview it lists the sites with their item counts; clicking one opens the site. Main thread
// only.
class ItemListPlaceholder : public Gtk::ScrolledWindow {
 public:
  // The grid shows no more than this many items either.
  static constexpr std::size_t maximumRows = 300;

  explicit ItemListPlaceholder(LibraryViewModel& viewModel);
  ~ItemListPlaceholder() override;

  // ---- Accessors for tests and the screenshot tour ----

  // The ids of the listed items (empty in the site overview), top to bottom.
  const std::vector<std::string>& listedItemIDs() const { return listedItemIDs_; }
  // The domains of the listed sites (empty in the item scope), top to bottom.
  const std::vector<std::string>& listedDomains() const { return listedDomains_; }
  // The id of the marked row's item; empty when no row is marked.
  std::string markedItemID() const;
  // Clicks the row at `index`.
  void activateRow(std::size_t index);
  Gtk::ListBox& list() { return list_; }

 private:
  void refresh();
  void rebuildItems(const LibraryItemList& items);
  void rebuildSites(const SiteGroupList& sites);
  void markSelection();
  void clear();

  LibraryViewModel& viewModel_;
  Gtk::Box content_;
  Gtk::Label heading_;
  Gtk::ListBox list_;
  // What the rows were built from; a refresh with the same list only moves the mark.
  LibraryItemList shownItems_;
  SiteGroupList shownSites_;
  std::vector<std::string> listedItemIDs_;
  std::vector<std::string> listedDomains_;
  // Set while the refresh itself marks a row.
  bool marking_ = false;
  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
