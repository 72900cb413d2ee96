/*
 * Prepares a body text for display by inserting line breaks into overlong lines, and takes those
 * breaks out again from a slice of the shown text. `make` validates first, since the later cutting
 * and counting rely on well-formed UTF-8, then copies the text line by line and lets `breakBefore`
 * choose each cut. Cuts are found as byte offsets, but `addedBreaks` holds code point offsets into
 * the shown text, and `withoutAddedBreaks` counts in that same unit.
 */
#include "KavennaApp/BodyText/ShownBodyText.hpp"

#include <algorithm>
#include <limits>

#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "KavennaApp/BodyText/BodyTextCount.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::int64_t codePoints(std::string_view text) {
  return std::count_if(text.begin(), text.end(), [](char byte) { return !isContinuationByte(byte); });
}

// Where a line that starts at `lineStart` and is too long is broken, at most at `limit` (both
// byte offsets): after the last space or tab within reach, else at the last boundary between
// user-perceived characters, else between two code points. Always after `lineStart`.
std::size_t breakBefore(const std::string& text, std::size_t lineStart, std::size_t limit,
                        icu::BreakIterator* characters) {
  // With `lineStart` 0 and `limit` 8192 the floor is 7680, and the loop tests bytes 8191 down to
  // 7681. The space stays at the end of the line before the break.
  const std::size_t floor = limit - std::min(ShownBodyText::spaceSearchBytes, limit - lineStart);
  for (std::size_t end = limit; end > floor + 1; --end) {
    if (text[end - 1] == ' ' || text[end - 1] == '\t') return end;
  }
  if (characters) {
    // The iterator reads UTF-8 through a UText, so its positions are byte offsets and need no
    // conversion.
    const auto native = static_cast<int32_t>(limit);
    if (characters->isBoundary(native)) return limit;
    const int32_t before = characters->preceding(native);
    if (before != icu::BreakIterator::DONE && static_cast<std::size_t>(before) > lineStart) {
      return static_cast<std::size_t>(before);
    }
  }
  std::size_t end = limit;
  while (end > lineStart + 1 && isContinuationByte(text[end])) --end;
  return end;
}

}  // namespace

std::shared_ptr<const std::string> ShownBodyText::validUTF8(std::shared_ptr<const std::string> text) {
  // GLib's check also rejects a zero byte. Such a text goes through the replacement too, so the
  // result can be read as a C string without being cut short.
  if (g_utf8_validate_len(text->data(), text->size(), nullptr)) return text;
  const GCharPtr valid(g_utf8_make_valid(text->data(), static_cast<gssize>(text->size())));
  return std::make_shared<const std::string>(valid.get());
}

ShownBodyText ShownBodyText::make(std::shared_ptr<const std::string> bodyText,
                                  std::size_t maximumLineBytes) {
  ShownBodyText shown;
  shown.validText = validUTF8(std::move(bodyText));
  const std::string& text = *shown.validText;
  shown.characterCount = BodyTextCount::of(shown.validText);
  // A line is at least a few characters long, so each break moves on.
  maximumLineBytes = std::max<std::size_t>(maximumLineBytes, 16);

  // The boundaries between user-perceived characters, read from the UTF-8 text in place.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters;
  icu::LocalUTextPointer utext;
  // The iterator's positions are 32-bit. For a longer text, or when ICU fails, `characters` stays
  // null and `breakBefore` falls back to code point boundaries.
  if (text.size() <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    utext.adoptInstead(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    characters.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (characters && U_SUCCESS(status)) characters->setText(utext.getAlias(), status);
    if (U_FAILURE(status)) characters.reset();
  }

  shown.text.reserve(text.size() + text.size() / maximumLineBytes + 1);
  std::int64_t shownCharacters = 0;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    lineEnd = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    // The line's own newline counts towards its length. With a maximum of 16, a line of 40 letters
    // is cut at bytes 16 and 32; `addedBreaks` gets 16 and 33, because the first added break takes
    // up an offset itself.
    while (lineEnd - lineStart > maximumLineBytes) {
      const std::size_t end =
          breakBefore(text, lineStart, lineStart + maximumLineBytes, characters.get());
      const std::string_view part(text.data() + lineStart, end - lineStart);
      shown.text += part;
      shownCharacters += codePoints(part);
      shown.addedBreaks.push_back(shownCharacters);
      shown.text += '\n';
      ++shownCharacters;
      lineStart = end;
    }
    const std::string_view rest(text.data() + lineStart, lineEnd - lineStart);
    shown.text += rest;
    shownCharacters += codePoints(rest);
    lineStart = lineEnd;
  }
  return shown;
}

// `start` must be a code point offset into the whole shown text, not a byte offset. For breaks at
// 16 and 33, a three-character slice from 15 loses its middle character, the newline at 16; a
// newline at an unrecorded offset is the body's own and stays.
std::string ShownBodyText::withoutAddedBreaks(std::string_view shown, std::int64_t start) const {
  auto next = std::lower_bound(addedBreaks.begin(), addedBreaks.end(), start);
  if (next == addedBreaks.end()) return std::string(shown);
  std::string text;
  text.reserve(shown.size());
  std::int64_t offset = start;
  for (std::size_t index = 0; index < shown.size(); ++index) {
    const char byte = shown[index];
    // Only the first byte of a character advances `offset`.
    if (isContinuationByte(byte)) {
      text.push_back(byte);
      continue;
    }
    while (next != addedBreaks.end() && *next < offset) ++next;
    const bool added = byte == '\n' && next != addedBreaks.end() && *next == offset;
    if (!added) text.push_back(byte);
    ++offset;
  }
  return text;
}

}  // namespace kvn
