/*
 * Turns the raw bytes of a drop into at most one URL. The bytes first become UTF-8, then lines,
 * then words, and the words found go to the capture URL rule unless a lone one is too long.
 * Nothing is kept between calls; the views point into the caller's text until a word is copied
 * out.
 */
#include "KavennaApp/MainWindow/DroppedURLText.hpp"

#include <algorithm>

#include <unicode/unistr.h>

#include "KVNCore/URL/CaptureURLDropPolicy.hpp"

namespace kvn::DroppedURLText {

namespace {

constexpr std::string_view whiteSpace = " \t\r\n\f\v";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(whiteSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(whiteSpace);
  return text.substr(first, last - first + 1);
}

// Each pair of bytes makes one unit: little-endian 0x42 0x30 gives 0x3042. An odd byte at the end
// is ignored. The casts keep a byte of 0x80 or more from turning negative and spoiling the OR.
std::string fromUTF16(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) {
    const auto low = static_cast<unsigned char>(bytes[index + (bigEndian ? 1 : 0)]);
    const auto high = static_cast<unsigned char>(bytes[index + (bigEndian ? 0 : 1)]);
    units.push_back(static_cast<char16_t>(high << 8 | low));
  }
  std::string text;
  icu::UnicodeString(units.data(), static_cast<std::int32_t>(units.size())).toUTF8String(text);
  return text;
}

// Adds the words of a line separated by white space, up to `limit` in all: a URL holds no white
// space, so a line of two words is two candidates, not one URL with a space in it.
void appendWords(std::string_view line, std::vector<std::string>& words, std::size_t limit) {
  std::size_t start = line.find_first_not_of(whiteSpace);
  while (start != std::string_view::npos && words.size() < limit) {
    // With no white space ahead the search gives npos, which min turns into the end of the line.
    const std::size_t end = std::min(line.find_first_of(whiteSpace, start), line.size());
    words.emplace_back(line.substr(start, end - start));
    start = line.find_first_not_of(whiteSpace, end);
  }
}

}  // namespace

std::string decoded(std::string_view bytes) {
  std::string text;
  // The marks are tested before the NUL search, because marked big-endian text can hold NUL bytes
  // too and would be read in the wrong byte order there.
  if (bytes.starts_with("\xFF\xFE")) {
    text = fromUTF16(bytes.substr(2), false);
  } else if (bytes.starts_with("\xFE\xFF")) {
    text = fromUTF16(bytes.substr(2), true);
  } else if (bytes.find('\0') != std::string_view::npos) {
    text = fromUTF16(bytes, false);
  } else {
    text = std::string(bytes);
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::vector<std::string> urls(std::string_view mimeType, std::string_view text, std::size_t limit) {
  const bool pairsWithTitles = mimeType == "text/x-moz-url";
  std::vector<std::string> found;
  std::size_t lineIndex = 0;
  std::size_t start = 0;
  while (start <= text.size() && found.size() < limit) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trimmed(text.substr(start, end - start));
    const bool isTitle = pairsWithTitles && lineIndex % 2 == 1;
    if (!isTitle && !line.starts_with('#')) appendWords(line, found, limit);
    ++lineIndex;
    start = end + 1;
  }
  return found;
}

std::optional<std::string> acceptedURL(std::string_view mimeType, std::string_view bytes) {
  // The default limit of 2 is enough to tell a single candidate from several.
  const std::vector<std::string> candidates = urls(mimeType, decoded(bytes));
  if (candidates.size() == 1 && candidates.front().size() > maximumURLLength) return std::nullopt;
  return CaptureURLDropPolicy::acceptedURL(candidates);
}

}  // namespace kvn::DroppedURLText
