/*
 * Sets style classes and layout properties on widgets the caller owns; the font classes take
 * effect once MainWindowStyle::install has supplied their rules.
 */
#include "KavennaApp/MainWindow/MainWindowParts.hpp"

#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn::MainWindowParts {

void styleSecondaryCaption(Gtk::Label& label) {
  label.add_css_class(MainWindowStyle::captionClass);
  label.add_css_class(AppTheme::secondaryTextClass);
}

void styleCalloutText(Gtk::Label& label, int verticalPadding) {
  label.add_css_class(MainWindowStyle::calloutClass);
  label.set_hexpand(true);
  label.set_xalign(0);
  label.set_wrap(true);
  // Breaks inside a word when it is too long for a line, so a long address cannot widen the row.
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  floorWrapMeasure(label);
  label.set_margin_top(verticalPadding);
  label.set_margin_bottom(verticalPadding);
}

void styleCloseButton(Gtk::Button& button, Gtk::Align valign, int horizontalPadding) {
  button.set_has_frame(false);
  button.set_focus_on_click(false);
  button.set_valign(valign);
  button.set_margin_end(horizontalPadding);
}

}  // namespace kvn::MainWindowParts
