#include "KVNPlatform/WebKit/WebKitPageAppearance.hpp"

#include <gtk/gtk.h>

namespace kvn::WebKitPageAppearance {

namespace {
constexpr const char* propertyName = "gtk-application-prefer-dark-theme";
}

void setPrefersDark(std::optional<bool> prefersDark) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  if (prefersDark) {
    g_object_set(settings, propertyName, *prefersDark ? TRUE : FALSE, nullptr);
  } else {
    gtk_settings_reset_property(settings, propertyName);
  }
}

bool prefersDark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean value = FALSE;
  g_object_get(settings, propertyName, &value, nullptr);
  return value;
}

}  // namespace kvn::WebKitPageAppearance
