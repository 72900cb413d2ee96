#pragma once

#include <cstring>
#include <optional>
#include <string>

#include <glib.h>

namespace kvn::test {

// The text of a log record when it is a warning, critical or error of GTK, GDK, GSK or GObject
// ("Gtk: …"): what a window must never print. None for any other record.
inline std::optional<std::string> toolkitWarning(GLogLevelFlags level, const GLogField* fields,
                                                 gsize count) {
  if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) return std::nullopt;
  const char* domain = nullptr;
  const char* message = "";
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      domain = static_cast<const char*>(fields[i].value);
    } else if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
      message = static_cast<const char*>(fields[i].value);
    }
  }
  if (!domain) return std::nullopt;
  for (const char* toolkit : {"Gtk", "Gdk", "Gsk", "GLib-GObject"}) {
    if (std::strcmp(domain, toolkit) == 0) return std::string(domain) + ": " + message;
  }
  return std::nullopt;
}

}  // namespace kvn::test
