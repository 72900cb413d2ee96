/*
 * Builds item ids that a person can read, from a URL's host and path plus a suffix taken from a
 * UUID. makeAvailable draws UUIDs and passes each suffix to makeWithSuffix, which decodes and
 * sanitizes the host and path and has fit cut them to the byte limit. The suffix is never cut,
 * since it is what tells apart items of the same page. When no readable part can be made, the
 * suffix alone becomes the id. Nothing is stored between calls; whether an id is free is decided
 * by the caller's isAvailable.
 */
#include "KVNCore/Library/ReadableItemID.hpp"

#include <memory>

#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn::ReadableItemID {

namespace {

// Hexadecimal digits of the short suffix: 32 random bits keep ids apart among the items of one
// host and path, and the full UUID takes over when they do not.
constexpr std::size_t kShortSuffixLength = 8;

std::string lowercasedASCII(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = g_ascii_tolower(c);
  return result;
}

// In the usual UUID text form the first eight characters are the digits before the first hyphen,
// so "1A2B3C4D-..." gives "1a2b3c4d".
std::string shortSuffix(std::string_view uuid) {
  return lowercasedASCII(uuid.substr(0, kShortSuffixLength));
}

std::string fullSuffix(std::string_view uuid) { return lowercasedASCII(uuid); }

// Text with every "-" and "." removed from both ends.
std::string trimmedOfHyphensAndDots(std::string_view text) {
  const auto first = text.find_first_not_of("-.");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of("-.");
  return std::string(text.substr(first, last - first + 1));
}

// The percent-decoded text, or none when an escape is invalid, encodes NUL, or the result is not
// UTF-8.
std::optional<std::string> percentDecoded(const char* text) {
  if (!text) return std::string();
  const GCharPtr decoded(g_uri_unescape_string(text, nullptr));
  if (!decoded || !g_utf8_validate(decoded.get(), -1, nullptr)) return std::nullopt;
  return std::string(decoded.get());
}

// Lower-cases with the fixed POSIX locale, so the user's language never changes an id.
std::string lowercasedPOSIX(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale("en_US_POSIX"));
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

// Combining marks are not in this list, so sanitize treats a mark that has no composed form as a
// separator.
bool isLetterOrNumber(UChar32 scalar) {
  switch (u_charType(scalar)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// The first `maximumCharacters` user-perceived characters of the text.
std::string prefixOfCharacters(std::string_view text, std::size_t maximumCharacters) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a break iterator the text stays uncut; fit still holds the finished id to the byte
  // limit.
  if (U_FAILURE(status)) return std::string(text);
  characters->setText(unicode);
  std::size_t taken = 0;
  std::int32_t end = characters->first();
  // `end` moves only past whole characters, so a base letter and its combining accent count as one
  // and stay together. An empty text leaves it at 0.
  for (std::int32_t next = characters->next();
       next != icu::BreakIterator::DONE && taken < maximumCharacters;
       next = characters->next()) {
    end = next;
    ++taken;
  }
  std::string result;
  unicode.tempSubString(0, end).toUTF8String(result);
  return result;
}

}  // namespace

// Turns each run of other characters into one hyphen, while hyphens already in the text are all
// kept: "a / b" gives "a-b", but "a--b" stays "a--b". Hyphens and dots at the ends are then
// removed, so the result may be empty.
std::string sanitize(std::string_view text, bool removesColon) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  if (U_SUCCESS(status)) {
    // Composing first makes both spellings of an accented letter give the same id; a decomposed
    // accent would otherwise turn into a hyphen. If composing fails, the text is used as it came.
    icu::UnicodeString composed = nfc->normalize(unicode, status);
    if (U_SUCCESS(status)) unicode = composed;
  }

  icu::UnicodeString cleaned;
  bool lastWasHyphen = false;
  for (std::int32_t index = 0; index < unicode.length();) {
    const UChar32 scalar = unicode.char32At(index);
    index += U16_LENGTH(scalar);
    // Invisible format characters vanish without a hyphen, so they don't split a word;
    // lastWasHyphen keeps its value across them.
    if (u_charType(scalar) == U_FORMAT_CHAR) continue;
    if (scalar == ':' && removesColon) continue;
    if (scalar == '-') {
      cleaned.append(scalar);
      lastWasHyphen = true;
    } else if (scalar == '.' || scalar == '_' || isLetterOrNumber(scalar)) {
      cleaned.append(scalar);
      lastWasHyphen = false;
    } else {
      if (!lastWasHyphen) cleaned.append(UChar32('-'));
      lastWasHyphen = true;
    }
  }
  std::string result;
  cleaned.toUTF8String(result);
  return trimmedOfHyphensAndDots(result);
}

// Adds whole characters until the next would pass the byte limit: "aé" cut to 2 bytes gives "a",
// since "é" takes two bytes. Returns an empty text when no break iterator can be made, which makes
// fit give up.
std::string truncateUTF8(std::string_view text, std::size_t maximumBytes) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return {};
  characters->setText(unicode);
  std::string result;
  std::int32_t start = characters->first();
  for (std::int32_t end = characters->next(); end != icu::BreakIterator::DONE;
       start = end, end = characters->next()) {
    std::string character;
    unicode.tempSubString(start, end - start).toUTF8String(character);
    if (result.size() + character.size() > maximumBytes) break;
    result += character;
  }
  return result;
}

// Joins prefix and tail, shortening only the prefix. A tail of 9 bytes leaves maximumUTF8Bytes - 9
// for it. Gives none when no prefix is left or the id is not a safe path component.
std::optional<std::string> fit(std::string_view prefix, std::string_view tail) {
  if (tail.size() >= maximumUTF8Bytes) return std::nullopt;
  const std::size_t budget = maximumUTF8Bytes - tail.size();
  // Trimmed again because the cut may fall just after a hyphen or dot, which would then stand
  // before the tail's own hyphen.
  const std::string readable = trimmedOfHyphensAndDots(truncateUTF8(prefix, budget));
  if (readable.empty()) return std::nullopt;
  std::string id = readable + std::string(tail);
  if (id.size() > maximumUTF8Bytes || !LibraryPathPolicy::isSafeComponent(id)) return std::nullopt;
  return id;
}

std::string makeWithSuffix(std::string_view urlString, std::string_view suffix) {
  return makeWithSuffix(URLComponents::parse(urlString), suffix);
}

std::string makeWithSuffix(const std::optional<URLComponents>& url, std::string_view suffix) {
  const std::string fallback(suffix);
  if (!url) return fallback;
  const std::string loweredScheme = lowercasedASCII(url->scheme);
  if (loweredScheme != "http" && loweredScheme != "https") return fallback;

  if (!url->host || url->host->empty()) return fallback;
  const char* encodedHost = url->host->c_str();
  // A host that can't be decoded is used in its encoded form, where sanitize turns each "%" into a
  // separator.
  std::string host = lowercasedPOSIX(percentDecoded(encodedHost).value_or(encodedHost));
  if (host.starts_with("www.")) host.erase(0, 4);
  const std::string hostPart = sanitize(host, false);
  if (hostPart.empty()) return fallback;

  const char* encodedPath = url->path.c_str();
  const std::string path = percentDecoded(encodedPath).value_or(url->path);
  const std::string pathPart =
      trimmedOfHyphensAndDots(prefixOfCharacters(sanitize(path, true), maximumPathCharacters));

  const std::string tail = "-" + fallback;
  if (!pathPart.empty()) {
    // A long path loses its end before the host is touched. The host alone is tried when there is
    // no path text, as for "/", or when the joined form is refused.
    if (auto id = fit(hostPart + "-" + pathPart, tail)) return *id;
  }
  if (auto id = fit(hostPart, tail)) return *id;
  return fallback;
}

std::string make(std::string_view urlString, std::string_view uuid) {
  return makeWithSuffix(urlString, shortSuffix(uuid));
}

std::string makeAvailable(std::string_view urlString, const UUIDProvider& uuidProvider,
                          const std::function<bool(const std::string&)>& isAvailable) {
  return makeAvailable(URLComponents::parse(urlString), uuidProvider, isAvailable);
}

// Each short attempt draws a new UUID, because for one URL only the suffix can change the id.
// isAvailable only tests a candidate; nothing here reserves it.
std::string makeAvailable(const std::optional<URLComponents>& url,
                          const UUIDProvider& uuidProvider,
                          const std::function<bool(const std::string&)>& isAvailable) {
  std::string uuid;
  for (int attempt = 0; attempt < maximumShortSuffixAttempts; ++attempt) {
    uuid = uuidProvider();
    std::string candidate = makeWithSuffix(url, shortSuffix(uuid));
    if (isAvailable(candidate)) return candidate;
  }
  // Begins with the full form of the last UUID drawn, then draws a new one after each refusal.
  // There is no limit on the tries, so isAvailable must accept some candidate in the end.
  while (true) {
    std::string candidate = makeWithSuffix(url, fullSuffix(uuid));
    if (isAvailable(candidate)) return candidate;
    uuid = uuidProvider();
  }
}

}  // namespace kvn::ReadableItemID
