/*
 * Builds a row of linked toggle buttons that act as one exclusive choice. A user's click arrives
 * through onToggled, which stores the value and emits the change signal; setSelection takes the
 * same state from code and emits nothing. Both rely on selection_ as the truth and on the buttons
 * only mirroring it.
 */
#include "KavennaApp/Widgets/CapturePageAppearancePicker.hpp"

#include <gtk/gtk.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// Used as an index into segments_, so case values have to follow the order of the buttons.
std::size_t indexOf(CapturePageAppearance value) {
  return static_cast<std::size_t>(value.caseValue());
}

}  // namespace

CapturePageAppearancePicker::CapturePageAppearancePicker()
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0) {
  add_css_class("linked");
  set_halign(Gtk::Align::START);
  set_valign(Gtk::Align::CENTER);
  set_hexpand(false);
  set_vexpand(false);
  const std::string title = KVNLocalization::text("撮影するページの表示モード");
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 title.c_str(), -1);
  set_tooltip_text(KVNLocalization::text(
      "撮影対象ページの表示モードを一時的に切り替えます。開いている撮影・録画ウインドウのページすべてに反映されます。"
      "prefers-color-schemeに対応していないサイトには反映されません。アプリ自体の外観は変わりません。"));
  const std::array<const char*, 3> titles = {"システム", "ライト", "ダーク"};
  for (std::size_t index = 0; index < segments_.size(); ++index) {
    Gtk::ToggleButton& segment = segments_[index];
    segment.set_label(KVNLocalization::text(titles[index]));
    // Grouping with the first button makes GTK release the others when one is pressed.
    if (index > 0) segment.set_group(segments_[0]);
    const CapturePageAppearance value = values[index];
    segment.signal_toggled().connect([this, value] { onToggled(value); });
    append(segment);
  }
  showSelection();
}

Gtk::ToggleButton& CapturePageAppearancePicker::segment(CapturePageAppearance value) {
  return segments_[indexOf(value)];
}

void CapturePageAppearancePicker::setSelection(CapturePageAppearance value) {
  selection_ = value;
  showSelection();
}

void CapturePageAppearancePicker::setDisabled(bool disabled) {
  disabled_ = disabled;
  // Insensitive buttons keep their toggled look, so the value stays visible.
  for (Gtk::ToggleButton& segment : segments_) segment.set_sensitive(!disabled);
}

void CapturePageAppearancePicker::showSelection() {
  // set_active fires the toggled handlers synchronously; the flag keeps them from treating this as
  // a user's choice.
  updating_ = true;
  segments_[indexOf(selection_)].set_active(true);
  updating_ = false;
}

void CapturePageAppearancePicker::onToggled(CapturePageAppearance value) {
  // One click toggles two buttons: going from ライト to ダーク also reports ライト, now inactive, which is
  // dropped here.
  if (updating_ || !segment(value).get_active()) return;
  if (disabled_) {
    // A choice made while disabled (by a keyboard shortcut or a program) is taken back.
    showSelection();
    return;
  }
  if (value == selection_) return;
  // Stored before emitting, so handlers already find the new value.
  selection_ = value;
  changed_.emit(value);
}

}  // namespace kvn
