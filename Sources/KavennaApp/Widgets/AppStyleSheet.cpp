/*
 * Layers a caller's CSS over the shared palette.
 */
#include "KavennaApp/Widgets/AppStyleSheet.hpp"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn::AppStyleSheet {

bool install(const char* styleSheet) {
  auto display = Gdk::Display::get_default();
  if (!display) return false;
  // The palette goes in first: both providers have the same priority, and GTK lets the one added
  // later win.
  AppTheme::install(display);
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(styleSheet);
  Gtk::StyleContext::add_provider_for_display(display, provider,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return true;
}

}  // namespace kvn::AppStyleSheet
