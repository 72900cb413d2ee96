/*
 * Builds one row for editing a number and turns its input into two signals. Return and loss of
 * focus both ask for a commit; the two buttons report a step of +1 or -1. The row never parses or
 * changes the draft itself, so the listener has to read draft() and write the result back with
 * setDraft().
 */
#include "KavennaApp/Settings/NumericDraftField.hpp"

#include <gtkmm/eventcontrollerfocus.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

NumericDraftField::NumericDraftField(const Glib::ustring& title, const Glib::ustring& unit)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8),
      title_(title),
      stepper_(Gtk::Orientation::HORIZONTAL),
      unit_(unit) {
  title_.set_xalign(0);
  title_.set_wrap(true);
  title_.set_hexpand(true);
  title_.set_mnemonic_widget(entry_);

  entry_.set_size_request(fieldWidth, -1);
  entry_.set_width_chars(5);
  entry_.set_max_width_chars(5);
  entry_.set_alignment(1.0);
  entry_.set_valign(Gtk::Align::CENTER);
  entry_.set_input_hints(Gtk::InputHints::NO_EMOJI | Gtk::InputHints::NO_SPELLCHECK);

  stepper_.add_css_class("linked");
  stepper_.set_valign(Gtk::Align::CENTER);
  decrement_.set_icon_name("list-remove-symbolic");
  increment_.set_icon_name("list-add-symbolic");
  decrement_.set_tooltip_text(KVNLocalization::text("減らす"));
  increment_.set_tooltip_text(KVNLocalization::text("増やす"));
  stepper_.append(decrement_);
  stepper_.append(increment_);

  unit_.set_size_request(unitWidth, -1);
  unit_.set_xalign(0);
  unit_.add_css_class(AppTheme::secondaryTextClass);

  append(title_);
  append(entry_);
  append(stepper_);
  append(unit_);

  // Return followed by leaving the field emits twice, so a listener must cope with a commit of an
  // unchanged draft.
  connections_.push_back(entry_.signal_activate().connect([this] { commitRequested_.emit(); }));
  auto focus = Gtk::EventControllerFocus::create();
  connections_.push_back(focus->signal_leave().connect([this] { commitRequested_.emit(); }));
  entry_.add_controller(focus);
  connections_.push_back(increment_.signal_clicked().connect([this] { stepped_.emit(1); }));
  connections_.push_back(decrement_.signal_clicked().connect([this] { stepped_.emit(-1); }));
}

// An entry that is destroyed while focused can still emit leave; disconnecting first keeps that
// from requesting a commit during teardown.
NumericDraftField::~NumericDraftField() {
  for (auto& connection : connections_) connection.disconnect();
}

}  // namespace kvn
