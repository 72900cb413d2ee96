#include "KVNCaptureKit/Fetch/URLLogFormatter.hpp"

#include <glib.h>

namespace kvn::URLLogFormatter {

namespace {

// Splits `text` with `flags`; false when GLib cannot read it as a URL reference.
bool split(const std::string& text, GUriFlags flags, std::string& result) {
  gchar* scheme = nullptr;
  gchar* host = nullptr;
  gint port = -1;
  gchar* path = nullptr;
  if (!g_uri_split(text.c_str(), flags, &scheme, nullptr, &host, &port, &path, nullptr, nullptr,
                   nullptr)) {
    return false;
  }
  result.clear();
  if (scheme) result += std::string(scheme) + "://";
  if (host) result += host;
  if (port >= 0) result += ":" + std::to_string(port);
  if (path) result += path;
  g_free(scheme);
  g_free(host);
  g_free(path);
  return true;
}

}  // namespace

std::string hostAndPath(std::string_view url) {
  const std::string text(url);
  std::string result;
  if (split(text, G_URI_FLAGS_NONE, result)) return result;
  // A path with an escape that does not decode is shown as written.
  if (split(text, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), result)) {
    return result;
  }
  return {};
}

}  // namespace kvn::URLLogFormatter
