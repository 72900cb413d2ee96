#pragma once

#include <functional>
#include <vector>

#include <glibmm/ustring.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <sigc++/connection.h>

namespace kvn {

// One section of a settings form: a header, then a rounded group of rows; each section's help
// texts are rows of the group, in the palette's help-text style (caption size, secondary text
// colour).
//
// Sections write settings from their signal handlers. Every handler that reaches into the
// section is registered with keep(), and the most-derived destructor calls
// disconnectHandlers() first, so no handler runs on a section that is partly destroyed (a
// focused field that is destroyed loses focus, and a mapped section is unmapped on the way).
class SettingsFormSection : public Gtk::Box {
 public:
  explicit SettingsFormSection(const Glib::ustring& header);
  ~SettingsFormSection() override;

  SettingsFormSection(const SettingsFormSection&) = delete;
  SettingsFormSection& operator=(const SettingsFormSection&) = delete;

  const Gtk::Label& headerLabel() const { return header_; }

  // Appends `row` as the next row of the group; the row is styled as one.
  void appendRow(Gtk::Widget& row);
  // Appends a row with `title` at the leading edge and `control` at the trailing edge, and
  // returns the row.
  Gtk::Box& appendLabeledRow(const Glib::ustring& title, Gtk::Widget& control);
  // Appends a help text row and returns its label.
  Gtk::Label& appendHelp(const Glib::ustring& text);

  // A wrapping label in the caption size and the secondary text colour, owned by its parent.
  static Gtk::Label& makeHelpLabel(const Glib::ustring& text);

 protected:
  // Keeps a connection so that disconnectHandlers() ends it.
  void keep(sigc::connection connection);
  void disconnectHandlers();
  // Runs `action` whenever the section comes on screen (its tab is chosen, the window opens)
  // and whenever it leaves the screen (another tab is chosen, the window closes).
  void onAppear(std::function<void()> action);
  void onDisappear(std::function<void()> action);

 private:
  Gtk::Label header_;
  Gtk::Box group_;
  std::vector<sigc::connection> connections_;
};

}  // namespace kvn
