#pragma once

#include <functional>

#include <glibmm/refptr.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <sigc++/connection.h>

#include "KavennaApp/Schedules/CandidateEntry.hpp"

namespace kvn {

// One row of the candidate list: a check box labelled with the page's URL on one line,
// shortened in the middle, and for a page offered unselected the reason after it. The list view
// makes a few of these and binds them to the entries in view in turn; a bound row shows its
// entry's choice as it changes and hands the user's clicks to `onToggled`. Main thread only.
class CandidateRow : public Gtk::CheckButton {
 public:
  // Called with the bound entry and the choice the user made in its check box.
  using Toggled = std::function<void(CandidateEntry& entry, bool selected)>;

  explicit CandidateRow(Toggled onToggled);
  ~CandidateRow() override;

  void bind(const Glib::RefPtr<CandidateEntry>& entry);
  void unbind();

  Gtk::Label& urlLabel() { return url_; }
  Gtk::Label& reasonLabel() { return reason_; }

 private:
  Toggled onToggled_;
  Glib::RefPtr<CandidateEntry> entry_;
  sigc::connection following_;
  Gtk::Label url_;
  Gtk::Label reason_;
};

}  // namespace kvn
