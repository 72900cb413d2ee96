#pragma once

#include <functional>
#include <string>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Schedules/ScheduleSheet.hpp"

namespace kvn {

// The sheet that sets one reminder for a whole site: the rule goes into the site's record and
// to every page of the site that has no reminder of its own, or one whose rule is not valid; the
// pages with a valid one keep it. The
// view model reports the outcome in its notice and error slots. Main thread only.
class SiteScheduleSheet : public ScheduleSheet {
 public:
  // `domain` is the site's lower-cased host name. The view model must outlive the sheet.
  SiteScheduleSheet(Gtk::Window* parent, LibraryViewModel& viewModel, const std::string& domain,
                    std::function<void()> onDismiss);

  const std::string& domain() const { return domain_; }

 private:
  std::string domain_;
};

}  // namespace kvn
