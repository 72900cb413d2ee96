#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <giomm/liststore.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/signal.h>

#include "KavennaApp/Schedules/CandidateEntry.hpp"

namespace kvn {

// The pages offered by the registration sheet, each a row with a check box labelled with its
// URL and, for a page that is offered unselected, the reason after it. The pages are entries of
// a list model that takes a new list as one splice; the list view makes rows only for what is in
// view and binds them to the entries there in turn, so a list of thousands is shown and
// scrolled without a stall. A change of choice changes the entry, which only the row bound to it
// follows. Main thread only.
class CandidateList : public Gtk::ScrolledWindow {
 public:
  // 26 pixels a row plus 36, within 120 and 240.
  static int listHeight(std::size_t candidates);

  CandidateList();

  // Replaces the pages, all selected except those in `localURLs`, which start unselected with
  // the reason that their host is local.
  void setURLs(const std::vector<std::string>& urls,
               const std::vector<std::string>& localURLs = {});
  void clear() { setURLs({}); }
  // Selects every page, or none.
  void setAll(bool selected);
  // Selects or clears one page by its position.
  void setSelected(std::size_t position, bool selected);

  std::size_t size() const { return entries_.size(); }
  std::int64_t selectedCount() const { return selectedCount_; }
  // The URLs of the selected pages, in list order.
  std::vector<std::string> selectedURLs() const;
  std::string url(std::size_t position) const;
  bool isSelected(std::size_t position) const;
  // Why the page was offered unselected; none for a page offered selected.
  std::optional<std::string> reason(std::size_t position) const;

  // Emitted after the selection changed.
  sigc::signal<void()>& signalSelectionChanged() { return selectionChanged_; }

  Gtk::ListView& listView() { return view_; }
  // The pages the list view has been given.
  std::size_t shownCount() const { return store_->get_n_items(); }
  // The rows the list view has made so far, whatever it bound them to.
  std::size_t rowsMade() const { return rowsMade_; }

 private:
  // Takes the user's or the caller's choice for one entry and counts it.
  bool choose(CandidateEntry& entry, bool selected);

  std::vector<Glib::RefPtr<CandidateEntry>> entries_;
  Glib::RefPtr<Gio::ListStore<CandidateEntry>> store_;
  Gtk::ListView view_;
  std::int64_t selectedCount_ = 0;
  std::size_t rowsMade_ = 0;
  sigc::signal<void()> selectionChanged_;
};

}  // namespace kvn
