#include "KVNCaptureKit/Engine/PageMetaResult.hpp"

#include <memory>

#include <glib.h>

#include "KVNCore/Text/BodyTextTruncator.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

// White space and line breaks as trimmed from page texts: the control characters tab through
// carriage return and next line, and every Unicode space, line and paragraph separator (the
// no-break and ideographic spaces included).
bool isWhiteSpaceOrNewline(gunichar c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// `text` with every invalid UTF-8 sequence replaced by U+FFFD, so that the result can be
// measured by characters and written to JSON later.
std::string validUTF8(const std::string& text) {
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  const GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return std::string(valid.get());
}

std::string trimmed(const std::string& text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && isWhiteSpaceOrNewline(g_utf8_get_char(begin))) {
    begin = g_utf8_next_char(begin);
  }
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last) last = begin;
    if (!isWhiteSpaceOrNewline(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string(begin, end);
}

// The value of one key: a text that is not empty once trimmed, else none.
std::optional<std::string> readText(const JSON& dictionary, const char* key) {
  if (!dictionary.is_object()) return std::nullopt;
  auto it = dictionary.find(key);
  if (it == dictionary.end() || !it->is_string()) return std::nullopt;
  std::string text = trimmed(validUTF8(it->get_ref<const std::string&>()));
  if (text.empty()) return std::nullopt;
  return text;
}

// Components are kept as written: percent-encoded text is not decoded, so the URL keeps its
// spelling apart from what RFC 3986 normalises.
constexpr GUriFlags kURIFlags = G_URI_FLAGS_ENCODED;

GUriPtr parseAbsolute(const std::string& text) {
  return GUriPtr(g_uri_parse(text.c_str(), kURIFlags, nullptr));
}

std::string uriText(GUri* uri) {
  const GCharPtr text(g_uri_to_string(uri));
  return std::string(text.get());
}

}  // namespace

std::optional<std::string> PageMetaResult::resolvedImageURL(std::string_view reference,
                                                            std::string_view pageURL) {
  const std::string referenceText(reference);
  const GUriPtr base = parseAbsolute(std::string(pageURL));
  GUriPtr resolved;
  if (base) {
    resolved.reset(g_uri_parse_relative(base.get(), referenceText.c_str(), kURIFlags, nullptr));
  } else {
    // Without a usable page URL only an absolute reference can be taken.
    resolved = parseAbsolute(referenceText);
  }
  if (!resolved) return std::nullopt;
  return uriText(resolved.get());
}

std::optional<std::string> PageMetaResult::defaultFaviconURL(std::string_view pageURL) {
  const GUriPtr page = parseAbsolute(std::string(pageURL));
  if (!page) return std::nullopt;
  const char* host = g_uri_get_host(page.get());
  if (!host || !*host) return std::nullopt;
  const GCharPtr text(g_uri_join(kURIFlags, g_uri_get_scheme(page.get()), nullptr, host,
                                  g_uri_get_port(page.get()), "/favicon.ico", nullptr, nullptr));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

PageMetaResult PageMetaResult::make(const JSON& dictionary, std::string_view pageURL) {
  PageMetaResult result;
  result.fetched = true;

  OGPMetadata ogp{
      .ogTitle = readText(dictionary, "ogTitle"),
      .ogDescription = readText(dictionary, "ogDescription"),
      .ogImage = readText(dictionary, "ogImage"),
      .ogType = readText(dictionary, "ogType"),
      .ogUrl = readText(dictionary, "ogUrl"),
      .twitterCard = readText(dictionary, "twitterCard"),
      .twitterTitle = readText(dictionary, "twitterTitle"),
      .twitterDescription = readText(dictionary, "twitterDescription"),
      .twitterImage = readText(dictionary, "twitterImage"),
  };
  if (ogp.ogImage) result.ogImageURL = resolvedImageURL(*ogp.ogImage, pageURL);
  if (!ogp.isEmpty()) result.ogp = std::move(ogp);

  // The script hands over the icon link's resolved address, so it is taken as it stands.
  if (auto favicon = readText(dictionary, "favicon")) {
    if (auto uri = parseAbsolute(*favicon)) result.faviconURL = uriText(uri.get());
  }
  if (!result.faviconURL) result.faviconURL = defaultFaviconURL(pageURL);

  if (auto body = readText(dictionary, "bodyText")) {
    result.bodyText = BodyTextTruncator::truncate(*body, BodyTextTruncator::maxUTF8Bytes);
  }
  result.title = readText(dictionary, "title");
  result.description = readText(dictionary, "description");
  return result;
}

}  // namespace kvn
