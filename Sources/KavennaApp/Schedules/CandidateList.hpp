#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glibmm/main.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/signal.h>

namespace kvn {

// The pages offered by the registration sheet, each with a check box labelled with its URL on
// one line, shortened in the middle, and for a page that is offered unselected the reason after
// it. The list is lazy: the list view builds rows only around
// what is in view, so a sitemap of thousands of pages scrolls without a stall; and the pages
// reach the list view a few dozen per main-loop turn, since the rows it builds for the first of
// them take a while each. The pages and their choice are held here in full at once. Main thread
// only.
class CandidateList : public Gtk::ScrolledWindow {
 public:
  // 26 pixels a row plus 36, within 120 and 240.
  static int listHeight(std::size_t candidates);

  CandidateList();
  ~CandidateList() override;

  // Pages handed to the list view per main-loop turn.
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

  std::size_t size() const { return urls_.size(); }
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
  std::size_t shownCount() const { return shown_->get_n_items(); }

 private:
  void showMore();

  std::vector<std::string> urls_;
  std::vector<bool> selected_;
  // The pages whose host is local, offered unselected.
  std::vector<bool> local_;
  // The URLs given to the list view so far, in order; a row reads its choice by position.
  Glib::RefPtr<Gtk::StringList> shown_;
  sigc::connection feeding_;
  Gtk::ListView view_;
  std::int64_t selectedCount_ = 0;
  sigc::signal<void()> selectionChanged_;
};

}  // namespace kvn
