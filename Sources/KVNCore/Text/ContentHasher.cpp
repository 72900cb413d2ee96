#include "KVNCore/Text/ContentHasher.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>

#include <glib.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

struct Replacement {
  const char* pattern;
  const char* replacement;
};

// Applied in this order, each over the result of the one before: whole elements whose content is
// never shown go first, so the tag pass cannot leave their text behind; dates go before times,
// so the time pass cannot take a date's digits.
constexpr std::array<Replacement, 8> replacements = {{
    {R"(<script\b[^>]*>[\s\S]*?</script\s*>)", " "},
    {R"(<style\b[^>]*>[\s\S]*?</style\s*>)", " "},
    {R"(<!--[\s\S]*?-->)", " "},
    {R"(<[^>]+>)", " "},
    {R"(\d{4}\s*年\s*\d{1,2}\s*月\s*\d{1,2}\s*日)", "DATE"},
    {R"(\d{4}[-/.]\d{1,2}[-/.]\d{1,2})", "DATE"},
    {R"(\d{1,2}:\d{2}(:\d{2})?)", "TIME"},
    {R"(\s+)", " "},
}};

// The moment the passes must have ended by. The pattern engine asks it while it matches (every
// few thousand steps) and while a search moves on through the text (at every position, so only
// every so many of those asks read the clock).
struct Deadline {
  std::chrono::steady_clock::time_point at;
  std::uint32_t asksSinceClock = 0;

  static constexpr std::uint32_t asksPerClockRead = 4096;

  bool passed() const { return std::chrono::steady_clock::now() >= at; }

  static UBool U_CALLCONV whileMatching(const void* context, int32_t) {
    return !static_cast<const Deadline*>(context)->passed();
  }
  static UBool U_CALLCONV whileSearching(const void* context, int64_t) {
    auto* deadline = static_cast<Deadline*>(const_cast<void*>(context));
    if (++deadline->asksSinceClock < asksPerClockRead) return true;
    deadline->asksSinceClock = 0;
    return !deadline->passed();
  }
};

// Replaces every match of `replacement` in `text`; none when the deadline stopped it or the
// engine failed. A pattern that does not compile leaves the text as it is.
std::variant<icu::UnicodeString, ContentHasher::Failure> replaceAll(
    const icu::UnicodeString& text, const Replacement& replacement, Deadline& deadline) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(replacement.pattern), UREGEX_CASE_INSENSITIVE, status));
  if (U_FAILURE(status) || !pattern) return text;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status) || !matcher) return ContentHasher::Failure::matchFailed;
  matcher->setMatchCallback(&Deadline::whileMatching, &deadline, status);
  matcher->setFindProgressCallback(&Deadline::whileSearching, &deadline, status);
  if (U_FAILURE(status)) return ContentHasher::Failure::matchFailed;
  icu::UnicodeString result =
      matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement.replacement), status);
  if (status == U_REGEX_STOPPED_BY_CALLER || status == U_REGEX_TIME_OUT) {
    return ContentHasher::Failure::timedOut;
  }
  if (U_FAILURE(status)) return ContentHasher::Failure::matchFailed;
  return result;
}

// Whether `bytes` are valid UTF-8. GLib's check refuses a zero byte, which is a valid character,
// so the parts between zero bytes are checked one by one; no character spans a zero byte.
bool isUTF8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t zero = std::min(bytes.find('\0'), bytes.size());
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(zero), nullptr)) return false;
    bytes.remove_prefix(std::min(zero + 1, bytes.size()));
  }
  return true;
}

}  // namespace

ContentHasher::Result ContentHasher::normalizedText(std::string_view html, const Limits& limits) {
  if (html.size() > limits.maximumHTMLBytes ||
      html.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    return Failure::tooLarge;
  }
  Deadline deadline{.at = std::chrono::steady_clock::now() + limits.timeLimit};
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(html.data(), static_cast<int32_t>(html.size())));
  for (const Replacement& replacement : replacements) {
    if (deadline.passed()) return Failure::timedOut;
    auto replaced = replaceAll(text, replacement, deadline);
    if (const Failure* failure = std::get_if<Failure>(&replaced)) return *failure;
    text = std::move(std::get<icu::UnicodeString>(replaced));
  }
  std::string normalized;
  text.trim().toUTF8String(normalized);
  return normalized;
}

ContentHasher::Result ContentHasher::normalizedText(std::string_view html) {
  return normalizedText(html, Limits{});
}

ContentHasher::Result ContentHasher::hash(std::string_view html) { return hash(html, Limits{}); }

ContentHasher::Result ContentHasher::hash(std::string_view html, const Limits& limits) {
  Result normalized = normalizedText(html, limits);
  const std::string* text = std::get_if<std::string>(&normalized);
  if (!text) return normalized;
  const GCharPtr digest(g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text->data()), text->size()));
  return std::string(digest.get());
}

std::string ContentHasher::decodeBody(std::string_view bytes) {
  if (isUTF8(bytes)) return std::string(bytes);
  // Every byte is one character of ISO Latin 1, whose code point is the byte's value.
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
      text.push_back(static_cast<char>(value));
    } else {
      text.push_back(static_cast<char>(0xC0 | (value >> 6)));
      text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return text;
}

}  // namespace kvn
