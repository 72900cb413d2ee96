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

// The site overview until its cards exist: a plain list of the library's sites with their item
// counts; clicking one opens the site. It follows the view model while the site overview is
// shown. Main thread only.
class SiteListPlaceholder : public Gtk::ScrolledWindow {
 public:
  explicit SiteListPlaceholder(LibraryViewModel& viewModel);
  ~SiteListPlaceholder() override;

  // ---- Accessors for tests and the screenshot tour ----

  // The domains of the listed sites, top to bottom.
  const std::vector<std::string>& listedDomains() const { return listedDomains_; }
  // Clicks the row at `index`.
  void activateRow(std::size_t index);
  Gtk::ListBox& list() { return list_; }

 private:
  void refresh();
  void rebuildSites(const SiteGroupList& sites);

  LibraryViewModel& viewModel_;
  Gtk::Box content_;
  Gtk::Label heading_;
  Gtk::ListBox list_;
  // What the rows were built from; a refresh with the same list keeps them.
  SiteGroupList shownSites_;
  std::vector<std::string> listedDomains_;
  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
