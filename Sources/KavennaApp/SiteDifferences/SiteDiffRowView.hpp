#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "KavennaApp/SiteDifferences/SiteDiffBadge.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffEntry.hpp"

namespace kvn {

// One row of the site difference list, from leading to trailing edge: the change badge in a
// column 64 pixels wide aligned to its end, the page's title on one line over the two capture
// times ("older → newer"), and the button "比較". A page that could not be compared shows a
// dash for its badge and the reason in the warning colour under its dates.
//
// The list makes a few rows and binds each to the entry that scrolls into view. Main thread
// only.
class SiteDiffRowView : public Gtk::Box {
 public:
  static constexpr int badgeWidth = 64;

  struct Actions {
    // Runs with the bound entry's item id when "比較" is pressed.
    std::function<void(const std::string&)> openCompare;
    // Called as the row goes away, so whoever keeps track of the rows can forget it.
    std::function<void(SiteDiffRowView&)> destroyed;
  };

  explicit SiteDiffRowView(Actions actions);
  ~SiteDiffRowView() override;

  void bind(const Glib::RefPtr<SiteDiffEntry>& entry);
  void unbind();

  // ---- Accessors for tests and the screenshot tour ----

  const Glib::RefPtr<SiteDiffEntry>& entry() const { return entry_; }
  Gtk::Label& badgeLabel() { return badge_; }
  Gtk::Label& titleLabel() { return title_; }
  Gtk::Label& datesLabel() { return dates_; }
  Gtk::Label& failureLabel() { return failure_; }
  Gtk::Button& compareButton() { return compare_; }
  // The badge's colour as drawn; secondary for a failed page.
  SiteDiffBadge::Tone badgeTone() const;

 private:
  Actions actions_;
  Glib::RefPtr<SiteDiffEntry> entry_;
  Gtk::Label badge_;
  Gtk::Box texts_;
  Gtk::Label title_;
  Gtk::Label dates_;
  Gtk::Label failure_;
  Gtk::Box spacer_;
  Gtk::Button compare_;
};

}  // namespace kvn
