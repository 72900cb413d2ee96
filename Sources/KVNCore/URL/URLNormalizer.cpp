#include "KVNCore/URL/URLNormalizer.hpp"

#include <cstdint>
#include <memory>
#include <optional>

#include <glib.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "KVNCore/URL/URLComponents.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn::URLNormalizer {

namespace {

bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isUnreserved(unsigned char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
  return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// Characters a path may hold unencoded: unreserved, sub-delimiters, ":", "@" and "/".
bool isPathCharacter(unsigned char c) {
  return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
}

// Characters a host may hold unencoded: unreserved, sub-delimiters, and ":" for IPv6 literals
// (the brackets are added when the URL is rebuilt).
bool isHostCharacter(unsigned char c) {
  return isUnreserved(c) || isSubDelimiter(c) || c == ':';
}

int hexValue(unsigned char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// Encodes every byte outside the allowed set, with upper-case hexadecimal digits.
template <typename Allowed>
std::string encode(std::string_view decoded, Allowed allowed) {
  std::string out;
  for (unsigned char c : decoded) {
    if (allowed(c)) {
      out += static_cast<char>(c);
    } else {
      appendEscape(out, c);
    }
  }
  return out;
}

// Lower-cases UTF-8 text by full Unicode rules, independent of the process locale. Bytes that
// are not valid UTF-8 are left as they are, lower-cased in ASCII only.
std::string lowercased(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
  }
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

bool isReserved(unsigned char c) {
  return isSubDelimiter(c) ||
         std::string_view(":/?#[]@").find(static_cast<char>(c)) != std::string_view::npos;
}

// Re-encodes one encoded component (host or path) in its normal form.
//
// Percent-escapes of characters that are not reserved are decoded, the decoded text is passed
// through `transform` (lower-casing, for a host) and encoded again, so an escaped unreserved
// character comes back literal and every character the component may not hold comes back
// escaped with upper-case hexadecimal digits. A percent-escape of a reserved character stays an
// escape: it is data, not the delimiter the literal character would be, so decoding it would
// turn two different resources ("/a%2Fb" and "/a/b") into one.
template <typename Allowed, typename Transform>
std::string normalizeComponent(std::string_view encoded, Allowed allowed, Transform transform) {
  std::string out;
  std::string run;
  const auto flushRun = [&] {
    if (run.empty()) return;
    out += encode(transform(run), allowed);
    run.clear();
  };
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    const bool isEscape = c == '%' && i + 2 < encoded.size() &&
                          hexValue(static_cast<unsigned char>(encoded[i + 1])) >= 0 &&
                          hexValue(static_cast<unsigned char>(encoded[i + 2])) >= 0;
    if (!isEscape) {
      run += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(
        hexValue(static_cast<unsigned char>(encoded[i + 1])) * 16 +
        hexValue(static_cast<unsigned char>(encoded[i + 2])));
    i += 2;
    if (isReserved(byte)) {
      flushRun();
      appendEscape(out, byte);
    } else {
      run += static_cast<char>(byte);
    }
  }
  flushRun();
  return out;
}

std::string identity(const std::string& text) { return text; }
std::string lowercasedText(const std::string& text) { return lowercased(text); }

const char* optionalCString(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// The path without its trailing run of literal "/" characters. An escaped "/" is data and
// stays.
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

namespace {

// The normalised text of a trimmed text, with its parts when it parsed as a URL.
std::string normalizeParsed(const std::string& trimmed,
                            const std::optional<URLComponents>& components) {
  // Everything but the host is kept in its encoded form. The host is kept as written (no IDN
  // conversion), so it is decoded and lower-cased below by the same rule as any text.
  if (!components || components->scheme.empty() || !components->host) return trimmed;

  const std::string normalizedScheme = components->lowercasedScheme();
  const std::string normalizedHost =
      normalizeComponent(*components->host, isHostCharacter, lowercasedText);
  const std::string normalizedPath = normalizeComponent(withoutTrailingSlashes(components->path),
                                                        isPathCharacter, identity);

  constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS);
  const GCharPtr joined(g_uri_join(
      kFlags, normalizedScheme.c_str(), optionalCString(components->userInfo),
      normalizedHost.c_str(), components->port, normalizedPath.c_str(),
      optionalCString(components->query), nullptr));
  if (!joined || !*joined) return trimmed;
  return std::string(joined.get());
}

}  // namespace

std::string normalize(std::string_view text) {
  const std::string trimmed(UnicodeWhitespace::trimmingWhitespaceAndNewlines(text));
  // GUri reads a C string; a NUL inside the text would silently cut it short.
  if (trimmed.empty() || trimmed.find('\0') != std::string::npos) return trimmed;
  return normalizeParsed(trimmed, URLComponents::parse(trimmed));
}

std::string normalize(std::string_view text, const std::optional<URLComponents>& components) {
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(text);
  if (trimmed.size() != text.size()) return normalize(text);
  // The parse refuses a text with a NUL, as normalize(text) does before parsing.
  if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) {
    return std::string(trimmed);
  }
  return normalizeParsed(std::string(trimmed), components);
}

bool normalizedTextsEqual(std::string_view first, std::string_view second) {
  if (first == second) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !nfc) return false;
  const auto normalized = [&](std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    return nfc->normalize(unicode, status);
  };
  const icu::UnicodeString a = normalized(first);
  const icu::UnicodeString b = normalized(second);
  return U_SUCCESS(status) && a == b;
}

bool isSameItem(std::string_view first, std::string_view second) {
  return normalizedTextsEqual(normalize(first), normalize(second));
}

}  // namespace kvn::URLNormalizer
