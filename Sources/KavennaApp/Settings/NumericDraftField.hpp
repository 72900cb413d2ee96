#pragma once

#include <string>
#include <vector>

#include <glibmm/ustring.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <sigc++/signal.h>

namespace kvn {

// One numeric row of a settings form: the title, a short text field whose text is the row's
// draft, a stepper of two buttons and the unit. Typing only changes the draft; the row asks its
// section to commit on Return and when keyboard focus leaves the field, and reports stepper
// clicks. Parsing and storing are the section's.
class NumericDraftField : public Gtk::Box {
 public:
  // The field's width in points, enough for five digits.
  static constexpr int fieldWidth = 72;
  // The unit's width in points, enough for "px".
  static constexpr int unitWidth = 20;

  NumericDraftField(const Glib::ustring& title, const Glib::ustring& unit);
  ~NumericDraftField() override;

  NumericDraftField(const NumericDraftField&) = delete;
  NumericDraftField& operator=(const NumericDraftField&) = delete;

  std::string draft() const { return entry_.get_text(); }
  void setDraft(const std::string& text) { entry_.set_text(text); }

  Gtk::Entry& entry() { return entry_; }
  Gtk::Button& incrementButton() { return increment_; }
  Gtk::Button& decrementButton() { return decrement_; }
  const Gtk::Label& titleLabel() const { return title_; }

  // Return in the field, or keyboard focus leaving it.
  sigc::signal<void()>& signalCommitRequested() { return commitRequested_; }
  // A stepper click: +1 for the increment, -1 for the decrement.
  sigc::signal<void(int)>& signalStepped() { return stepped_; }

 private:
  sigc::signal<void()> commitRequested_;
  sigc::signal<void(int)> stepped_;
  std::vector<sigc::connection> connections_;
  Gtk::Label title_;
  Gtk::Entry entry_;
  Gtk::Box stepper_;
  Gtk::Button decrement_;
  Gtk::Button increment_;
  Gtk::Label unit_;
};

}  // namespace kvn
