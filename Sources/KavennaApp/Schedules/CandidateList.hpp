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
#include "KavennaApp/Widgets/PartByPartFill.hpp"

namespace kvn {

// The pages offered by the registration sheet, each a row with a check box labelled with its
// URL and, for a page that is offered unselected, the reason after it. The pages are entries of
// a list model; the list view makes a window of a couple of hundred rows around what is in view
// and binds them to the entries there in turn, so a list of thousands is scrolled without a
// stall. Since making and measuring those rows takes a while each, the pages reach the model a
// few dozen per main-loop turn until the window is full and then the rest in one splice. A
// change of choice changes the entry, which only the row bound to it follows. Main thread only.
class CandidateList : public Gtk::ScrolledWindow {
 public:
  CandidateList();
  ~CandidateList() override;

  // Pages handed to the list model per main-loop turn while the list view still makes rows.
  static constexpr std::size_t pagesPerTurn = 25;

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
  // The pages the list view has been given so far.
  std::size_t shownCount() const { return store_->get_n_items(); }
  // The rows the list view has made so far, whatever it bound them to.
  std::size_t rowsMade() const { return rowsMade_; }

 private:
  // Takes the user's or the caller's choice for one entry and counts it.
  bool choose(CandidateEntry& entry, bool selected);
  // Hands the list model the next pages; returns whether some are left for another turn.
  bool feed();
  // Hands the list model the entries from `from` up to `to` as one splice at its end.
  void append(std::size_t from, std::size_t to);

  std::vector<Glib::RefPtr<CandidateEntry>> entries_;
  // The entries given to the list view so far, in order.
  Glib::RefPtr<Gio::ListStore<CandidateEntry>> store_;
  Gtk::ListView view_;
  std::int64_t selectedCount_ = 0;
  std::size_t rowsMade_ = 0;
  sigc::signal<void()> selectionChanged_;
  PartByPartFill feeding_{[this] { return feed(); }};
};

}  // namespace kvn
