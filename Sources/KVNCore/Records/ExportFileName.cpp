/*
 * Builds the names of exported images and videos from a title, a capture time and a width.
 * sanitizedFileBase does the cleaning and cutting; imageFileName, splitFileName and numbered
 * insert their arguments as given, so they need a base that has already been through it.
 * videoFileBase cleans its title itself and returns a name without an extension.
 */
#include "KVNCore/Records/ExportFileName.hpp"

#include <chrono>

#include <date/tz.h>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "KVNCore/Text/CharacterPrefix.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn::ExportFileName {

namespace {

// Each entry is a single UTF-16 unit, so only characters below 0x10000 are looked up; narrowing a
// larger one could match by accident.
constexpr std::u16string_view replacedByUnderscore = u"/\\?%*|\"<>:";

// The line breaks the platform's newline set holds.
bool isNewline(UChar32 character) {
  return (character >= 0x0A && character <= 0x0D) || character == 0x85 || character == 0x2028 ||
         character == 0x2029;
}

// Every character the base may not hold as it is, replaced; valid UTF-8 comes out even where
// the title held broken sequences (they become U+FFFD).
std::string replacingUnsafeCharacters(std::string_view title) {
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
  icu::UnicodeString replaced;
  for (int32_t index = 0; index < source.length();) {
    const UChar32 character = source.char32At(index);
    // Advances by one or two units, so a surrogate pair is treated as one character.
    index += U16_LENGTH(character);
    // Must come before the control-character test, since tabs and line feeds are control
    // characters too and would become underscores.
    if (isNewline(character) || character == u'\t') {
      replaced.append(static_cast<UChar>(u' '));
    } else if ((character < 0x10000 &&
                replacedByUnderscore.find(static_cast<char16_t>(character)) !=
                    std::u16string_view::npos) ||
               u_charType(character) == U_CONTROL_CHAR) {
      replaced.append(static_cast<UChar>(u'_'));
    } else {
      replaced.append(character);
    }
  }
  std::string text;
  replaced.toUTF8String(text);
  return text;
}

}  // namespace

std::string sanitizedFileBase(std::string_view title) {
  const std::string replaced = replacingUnsafeCharacters(title);
  // Trimming after the replacement also removes blanks that were line breaks: "\nNews\n" ends as
  // "News".
  std::string base(UnicodeWhitespace::trimmingWhitespaceAndNewlines(replaced));
  if (base.empty()) base = "capture";
  base = CharacterPrefix::of(base, maximumBaseCharacters).first;
  // The character limit alone does not bound the bytes: 60 four-byte emoji take 240, so this cuts
  // them to 50, which take 200.
  base = CharacterPrefix::withinBytes(base, maximumBaseBytes);
  // A name that starts with a dot is hidden in file managers and shells.
  if (!base.empty() && base.front() == '.') base.front() = '_';
  if (base.empty()) base = "capture";
  return base;
}

std::string stamp(Date capturedAt, const date::time_zone* zone) {
  using namespace std::chrono;
  if (!zone) zone = TimeZones::current();
  // Rounds down, so a moment before 1970 with a fraction stays in the second it lies in.
  const auto moment = floor<seconds>(capturedAt);
  const date::zoned_time<seconds> zoned(zone, moment);
  const auto local = zoned.get_local_time();
  const auto day = floor<date::days>(local);
  const date::year_month_day ymd(day);
  const date::hh_mm_ss<seconds> time(local - day);
  return fmt::format("{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::string imageFileName(std::string_view base, std::string_view suffix, std::string_view stamp) {
  return fmt::format("{}-{}-{}.png", base, suffix, stamp);
}

std::string splitFileName(std::string_view base, std::string_view suffix, std::string_view stamp,
                          std::int64_t index, std::int64_t total) {
  return fmt::format("{}-{}-{}-part{:02d}-of{:02d}.png", base, suffix, stamp, index, total);
}

std::string videoFileBase(std::string_view title, std::int64_t videoWidth,
                          const CaptureWidths& widths) {
  // Only a title without any characters gets this name; one made of blanks goes through
  // sanitizedFileBase and becomes "capture".
  const std::string base = title.empty() ? std::string("scroll-video") : sanitizedFileBase(title);
  const std::optional<ResponsiveWidth> width = widths.widthWithPoints(videoWidth);
  return fmt::format("{}-{}", base,
                     width ? std::string(width->fileSuffix()) : fmt::format("{}", videoWidth));
}

std::string numbered(std::string_view fileName, int number) {
  const std::size_t dot = fileName.rfind('.');
  // A dot in first place does not start an extension: ".env" with 2 gives ".env (2)". Otherwise
  // the last dot counts, so "a.tar.gz" gives "a.tar (2).gz".
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", fileName, number);
  return fmt::format("{} ({}){}", fileName.substr(0, dot), number, fileName.substr(dot));
}

}  // namespace kvn::ExportFileName
