#include "KVNCaptureKit/Fetch/URLLogFormatter.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn::URLLogFormatter {

namespace {

// Splits `text` with `flags`; false when GLib cannot read it as a URL reference.
bool split(const std::string& text, GUriFlags flags, std::string& result) {
  gchar* rawScheme = nullptr;
  gchar* rawHost = nullptr;
  gint port = -1;
  gchar* rawPath = nullptr;
  const gboolean understood = g_uri_split(text.c_str(), flags, &rawScheme, nullptr, &rawHost, &port,
                                        &rawPath, nullptr, nullptr, nullptr);
  const GCharPtr scheme(rawScheme);
  const GCharPtr host(rawHost);
  const GCharPtr path(rawPath);
  if (!understood) return false;
  result.clear();
  if (scheme) result += std::string(scheme.get()) + "://";
  if (host) result += host.get();
  if (port >= 0) result += fmt::format(":{}", port);
  if (path) result += path.get();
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
