#include "KVNCore/Updates/DirectUpdateFeed.hpp"

#include <glib.h>

#include <charconv>
#include <memory>
#include <vector>

#include "KVNCore/URL/URLComponents.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

// The two release pages a feed may point to: the download page and its English version.
constexpr std::string_view releasePagePaths[] = {"/download.html", "/en/download.html"};

// Whether `text` can stand as a URL at all: a URI reference that GLib can split, with no space
// or control character (which a URL never holds unescaped).
bool isURLText(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  const std::string owned(text);
  GError* error = nullptr;
  const gboolean split = g_uri_split(owned.c_str(), G_URI_FLAGS_NONE, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, &error);
  g_clear_error(&error);
  return split;
}

std::string requiredURL(const KVNJSON::JSONObjectReader& reader, std::string_view key) {
  std::string url = reader.requiredString(key);
  if (!isURLText(url)) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, reader.pathFor(key),
                        "not a valid URL");
  }
  return url;
}

// The percent-decoded path, or none for a broken escape or an escaped NUL.
std::optional<std::string> decodedPath(const std::string& path) {
  const GCharPtr decoded(g_uri_unescape_string(path.c_str(), nullptr));
  if (!decoded) return std::nullopt;
  return std::string(decoded.get());
}

}  // namespace

DirectUpdateFeed::Release DirectUpdateFeed::Release::fromJSON(const JSON& value,
                                                              const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  Release release;
  release.version = reader.requiredString("version");
  release.build = reader.requiredInt("build");
  release.minimumOS = reader.requiredString("minimumOS");
  release.url = requiredURL(reader, "url");
  return release;
}

DirectUpdateFeed DirectUpdateFeed::fromJSON(const JSON& value, const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  DirectUpdateFeed feed;
  feed.schemaVersion = reader.requiredInt("schemaVersion");
  feed.product = reader.requiredString("product");
  feed.channel = reader.requiredString("channel");
  feed.latest = reader.optional<Release>("latest", [](const JSON& latest, const std::string& path) {
    return Release::fromJSON(latest, path);
  });
  return feed;
}

DirectUpdateFeed DirectUpdateFeed::decode(std::span<const std::uint8_t> bytes) {
  JSON document;
  try {
    document = JSON::parse(bytes.begin(), bytes.end());
  } catch (const JSON::exception& failure) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                        std::string("not valid JSON: ") + failure.what());
  }
  return fromJSON(document);
}

bool DirectUpdateFeed::isForThisApplication() const {
  return schemaVersion == supportedSchemaVersion && product == productIdentifier &&
         channel == channelName;
}

std::optional<std::array<std::int64_t, 3>> DirectUpdateFeed::components(std::string_view version) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    parts.push_back(version.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  std::array<std::int64_t, 3> values{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) return std::nullopt;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    if (value > maximumVersionPart) return std::nullopt;
    values[i] = value;
  }
  return values;
}

int DirectUpdateFeed::compare(std::span<const std::int64_t> left,
                              std::span<const std::int64_t> right) {
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    if (left[i] < right[i]) return -1;
    if (left[i] > right[i]) return 1;
  }
  return 0;
}

std::optional<DirectUpdateFeed::Release> DirectUpdateFeed::available(
    std::string_view currentVersion, std::int64_t currentBuild, std::string_view osVersion,
    std::string_view productHost) const {
  if (!isForThisApplication() || !latest) return std::nullopt;
  const auto offered = components(latest->version);
  const auto current = components(currentVersion);
  const auto minimum = components(latest->minimumOS);
  const auto system = components(osVersion);
  if (!offered || !current || !minimum || !system) return std::nullopt;
  if (latest->build < 1) return std::nullopt;
  if (compare(*system, *minimum) < 0) return std::nullopt;
  const int order = compare(*offered, *current);
  const bool newer = order > 0 || (order == 0 && latest->build > currentBuild);
  if (!newer) return std::nullopt;
  if (!isSafeReleasePageURL(latest->url, productHost)) return std::nullopt;
  return latest;
}

bool DirectUpdateFeed::isSafeReleasePageURL(std::string_view url, std::string_view productHost) {
  const std::optional<URLComponents> parts = URLComponents::parse(url);
  if (!parts) return false;
  if (parts->scheme != "https") return false;
  if (!parts->host || *parts->host != productHost) return false;
  // A user name or password, even an empty one, an explicit port (443 included), a query or a
  // fragment (even an empty one) all make the address something other than the plain page.
  if (parts->userInfo || parts->port != -1 || parts->query || parts->fragment) return false;
  // With nothing else in it, the text must be the scheme and the host as written, followed by
  // the path. The path is taken from the text itself, because the parser lower-cases the scheme,
  // removes dot segments and decodes some escapes, and none of that may let another text pass.
  const std::string origin = "https://" + *parts->host;
  if (!url.starts_with(origin)) return false;
  const std::optional<std::string> path = decodedPath(std::string(url.substr(origin.size())));
  if (!path) return false;
  for (const std::string_view allowed : releasePagePaths) {
    if (*path == allowed) return true;
  }
  return false;
}

}  // namespace kvn
