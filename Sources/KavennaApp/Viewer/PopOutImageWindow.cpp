#include "KavennaApp/Viewer/PopOutImageWindow.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>

#include "KavennaApp/Widgets/AppStyleSheet.hpp"
#include "KavennaApp/Widgets/WindowKeepAbove.hpp"

namespace kvn {

namespace {

// The see-through window draws no background of its own: the scroller and the space between the
// images show what lies behind the window, while the bar and the headers keep the window's
// colour so they stay readable over anything. The accent is the theme's selection colour shaded
// toward the text colour, so that it reads in the light and the dark theme alike; the outlines
// take it as their text colour.
constexpr const char* styleSheet = R"css(
window.kvn-popout-see-through,
window.kvn-popout-see-through .kvn-popout-content,
window.kvn-popout-see-through .kvn-popout-scroller,
window.kvn-popout-see-through .kvn-popout-scroller > viewport {
  background: transparent;
}
.kvn-popout-bar, .kvn-popout-header {
  background-color: @theme_bg_color;
}
.kvn-popout-header {
  padding: 6px 8px;
}
.kvn-popout-caption {
  font-size: 0.85em;
  font-weight: 600;
}
.kvn-popout-adjustments {
  font-size: 0.78em;
  font-weight: 600;
  color: mix(@theme_selected_bg_color, @theme_fg_color, 0.4);
}
.kvn-popout-outline {
  color: mix(@theme_selected_bg_color, @theme_fg_color, 0.25);
}
.kvn-popout-percent {
  font-size: 0.85em;
  font-feature-settings: "tnum";
}
)css";

}  // namespace

void PopOutImageWindow::installStyle() {
  static bool installed = false;
  if (!installed) installed = AppStyleSheet::install(styleSheet);
}

PopOutImageWindow::PopOutImageWindow(PopOutWindowController& controller, const std::string& title)
    : content_(controller) {
  installStyle();
  set_title(title);
  set_resizable(true);
  keepWindowAbove(*this);
  content_.set_size_request(minimumWidth, minimumHeight);
  set_child(content_);
  // A see-through background needs a compositor to show what lies behind; without one the
  // window stays opaque and the opacity slider fades the images into its background colour.
  seeThrough_ = get_display()->is_composited();
  if (seeThrough_) add_css_class("kvn-popout-see-through");

  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) { return keyPressed(keyval); }, false);
  add_controller(keys);

  signal_close_request().connect(
      [this] {
        if (onClosed) onClosed();
        return false;
      },
      false);
}

bool PopOutImageWindow::keyPressed(guint keyval) {
  const std::function<void()>* action = nullptr;
  switch (keyval) {
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: action = &onSelectNextWidth; break;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: action = &onSelectPreviousWidth; break;
    case GDK_KEY_Escape: action = &onEscape; break;
    default: return false;
  }
  // Copied first: the action may close the window and clear its actions.
  if (const std::function<void()> run = *action) run();
  return true;
}

}  // namespace kvn
