#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <giomm/liststore.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/signal.h>

namespace kvn {

// The pages offered by the registration sheet, each with a check box labelled with its URL on
// one line, shortened in the middle. The list is lazy: only the rows in view are built, so a
// sitemap of thousands of pages scrolls without a stall. Main thread only.
class CandidateList : public Gtk::ScrolledWindow {
 public:
  // 26 pixels a row plus 36, within 120 and 240.
  static int listHeight(std::size_t candidates);

  CandidateList();

  // Replaces the pages, all selected.
  void setURLs(const std::vector<std::string>& urls);
  void clear() { setURLs({}); }
  // Selects every page, or none.
  void setAll(bool selected);
  // Selects or clears one page by its position.
  void setSelected(std::size_t position, bool selected);

  std::size_t size() const;
  std::int64_t selectedCount() const { return selectedCount_; }
  // The URLs of the selected pages, in list order.
  std::vector<std::string> selectedURLs() const;
  std::string url(std::size_t position) const;
  bool isSelected(std::size_t position) const;

  // Emitted after the selection changed.
  sigc::signal<void()>& signalSelectionChanged() { return selectionChanged_; }

  Gtk::ListView& listView() { return view_; }

 private:
  class Row;

  Glib::RefPtr<Gio::ListStore<Row>> rows_;
  Gtk::ListView view_;
  std::int64_t selectedCount_ = 0;
  sigc::signal<void()> selectionChanged_;
};

}  // namespace kvn
