#pragma once

#include <functional>
#include <initializer_list>

#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"

namespace kvn {

// One refresh of a view per main-loop turn, however many changes asked for it. The view model
// announces every assignment of its state, often several in one step; a view asks here each
// time and redraws once, after the step has finished and before the toolkit paints. The refresh
// therefore never runs inside the view model's announcement, so it may read the view model and,
// where a view must, call it. Main thread only.
class CoalescedRefresh {
 public:
  explicit CoalescedRefresh(std::function<void()> refresh);
  // A refresh still due is dropped with its owner.
  ~CoalescedRefresh();
  CoalescedRefresh(const CoalescedRefresh&) = delete;
  CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;

  // Asks for one refresh at the next turn; nothing more while one is due.
  void schedule();
  // Asks for a refresh whenever the view model announces one of `properties`. The owner
  // disconnects the returned connection before this goes away.
  sigc::connection scheduleOnChangesOf(LibraryViewModel& viewModel,
                                       std::initializer_list<LibraryViewModel::Property> properties);
  // Whether a refresh is due.
  bool pending() const { return scheduled_; }

 private:
  std::function<void()> refresh_;
  bool scheduled_ = false;
  sigc::connection source_;
};

}  // namespace kvn
