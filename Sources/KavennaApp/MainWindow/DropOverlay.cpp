#include "KavennaApp/MainWindow/DropOverlay.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn {

namespace {

constexpr const char* overlayClass = "kvn-drop-overlay";

// The wash is opaque enough to set the window's content back without hiding it, as a frosted
// pane would; the outline takes the accent colour of the theme, and the symbol and the text the
// accent shaded toward the text colour, so that they read on the light and the dark wash alike.
constexpr const char* styleSheet = R"css(
.kvn-drop-overlay {
  background-color: alpha(@theme_bg_color, 0.9);
  border: 3px solid @theme_selected_bg_color;
}
.kvn-drop-overlay image,
.kvn-drop-overlay label {
  color: mix(@theme_selected_bg_color, @theme_fg_color, 0.25);
}
.kvn-drop-overlay label {
  font-weight: bold;
}
)css";

void installStyle() {
  static bool installed = false;
  if (!installed) installed = AppStyleSheet::install(styleSheet);
}

}  // namespace

DropOverlay::DropOverlay()
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      stack_(Gtk::Orientation::VERTICAL, spacing),
      label_(KVNLocalization::text("URLをドロップして確認")) {
  installStyle();
  static_assert(outlineWidth == 3, "the style sheet draws the outline 3 pixels wide");
  add_css_class(overlayClass);
  set_halign(Gtk::Align::FILL);
  set_valign(Gtk::Align::FILL);
  set_can_target(false);
  set_can_focus(false);
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  set_visible(false);

  symbol_.set_from_icon_name("insert-link-symbolic");
  symbol_.set_pixel_size(symbolSize);
  label_.add_css_class(MainWindowStyle::headlineClass);
  stack_.append(symbol_);
  stack_.append(label_);
  stack_.set_halign(Gtk::Align::CENTER);
  stack_.set_valign(Gtk::Align::CENTER);
  stack_.set_vexpand(true);
  append(stack_);
}

}  // namespace kvn
