/*
 * Lays out a settings section as a header above a group box, and keeps the signal connections its
 * subclasses register. The row helpers all end in appendRow(), which gives each row its style
 * class. Connections pass through keep() into one list, which disconnectHandlers() empties during
 * destruction.
 */
#include "KavennaApp/Settings/SettingsFormSection.hpp"

#include <gtkmm/object.h>

#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Settings/SettingsStyle.hpp"

namespace kvn {

namespace {

// Help texts wrap within the form rather than widen the window; forty characters is about the
// narrowest the form gets at the window's minimum width.
constexpr int helpWidthChars = 40;
// The space between a section's header and its group.
constexpr int headerSpacing = 6;

}  // namespace

SettingsFormSection::SettingsFormSection(const Glib::ustring& header)
    : Gtk::Box(Gtk::Orientation::VERTICAL, headerSpacing),
      header_(header),
      group_(Gtk::Orientation::VERTICAL) {
  header_.set_xalign(0);
  header_.set_wrap(true);
  header_.add_css_class(SettingsStyle::headerClass);
  header_.set_margin_start(4);
  group_.add_css_class(SettingsStyle::groupClass);
  append(header_);
  append(group_);
}

// By now the derived members are gone, so this call only catches what a subclass left connected;
// it does nothing if the list is already empty.
SettingsFormSection::~SettingsFormSection() { disconnectHandlers(); }

void SettingsFormSection::appendRow(Gtk::Widget& row) {
  row.add_css_class(SettingsStyle::rowClass);
  group_.append(row);
}

Gtk::Box& SettingsFormSection::appendLabeledRow(const Glib::ustring& title, Gtk::Widget& control) {
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  // Managed widgets belong to the container they are appended to, so the returned row reference is
  // valid only while the row stays in the group.
  auto& label = *Gtk::make_managed<Gtk::Label>(title);
  label.set_xalign(0);
  label.set_wrap(true);
  label.set_hexpand(true);
  label.set_mnemonic_widget(control);
  control.set_valign(Gtk::Align::CENTER);
  control.set_halign(Gtk::Align::END);
  row.append(label);
  row.append(control);
  appendRow(row);
  return row;
}

Gtk::Label& SettingsFormSection::appendHelp(const Glib::ustring& text) {
  auto& label = makeHelpLabel(text);
  appendRow(label);
  return label;
}

Gtk::Label& SettingsFormSection::makeHelpLabel(const Glib::ustring& text) {
  auto& label = *Gtk::make_managed<Gtk::Label>(text);
  label.set_xalign(0);
  label.set_wrap(true);
  // Breaks between words where possible, and inside a word only when it is too long for a line.
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label.set_width_chars(helpWidthChars);
  label.set_max_width_chars(helpWidthChars);
  label.set_hexpand(true);
  label.add_css_class(AppTheme::helpTextClass);
  return label;
}

void SettingsFormSection::keep(sigc::connection connection) {
  connections_.push_back(std::move(connection));
}

void SettingsFormSection::disconnectHandlers() {
  for (auto& connection : connections_) connection.disconnect();
  connections_.clear();
}

// Runs on the next map signal; if the section is already on screen, the action waits until it is
// hidden and shown again.
void SettingsFormSection::onAppear(std::function<void()> action) {
  keep(signal_map().connect(std::move(action)));
}

void SettingsFormSection::onDisappear(std::function<void()> action) {
  keep(signal_unmap().connect(std::move(action)));
}

}  // namespace kvn
