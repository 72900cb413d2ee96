/*
 * Reduces a URL to its host, so texts that differ only in scheme, port, path or the host's letter
 * case share one key.
 */
#include "KVNCore/URL/URLHostKey.hpp"

#include "KVNCore/URL/URLComponents.hpp"

namespace kvn::URLHostKey {

std::optional<std::string> fromURLString(std::string_view text) {
  const std::optional<URLComponents> components = URLComponents::parse(text);
  if (!components) return std::nullopt;
  std::optional<std::string> host = components->resolvedHost();
  if (!host || host->empty()) return std::nullopt;
  // ASCII folding is enough for names, because resolvedHost has already converted non-ASCII ones.
  for (char& c : *host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return host;
}

}  // namespace kvn::URLHostKey
