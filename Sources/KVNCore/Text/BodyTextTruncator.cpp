#include "KVNCore/Text/BodyTextTruncator.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>

namespace kvn::BodyTextTruncator {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The longest prefix of whole code points of at most `maxBytes` bytes. Used only when ICU
// cannot walk the text, so that the result still never splits a code point.
std::size_t codePointBoundary(std::string_view text, std::size_t maxBytes) {
  std::size_t end = maxBytes;
  while (end > 0 && isContinuationByte(text[end])) --end;
  return end;
}

// The part of the text that decides every character boundary up to `maxBytes`: whether a
// boundary lies at some offset depends only on the text before it and the one code point after
// it, so the text up to the end of the code point that starts at `maxBytes` is enough. This
// keeps the work proportional to the budget, not to the text.
std::string_view deciding(std::string_view text, std::size_t maxBytes) {
  std::size_t end = maxBytes + 1;
  while (end < text.size() && isContinuationByte(text[end])) ++end;
  return text.substr(0, end);
}

// ICU reports boundaries as 32-bit offsets.
constexpr std::size_t kLargestIteratedText = 0x7fffffff;

}  // namespace

std::string truncate(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);

  const std::string_view prefix = deciding(text, maxBytes);
  if (prefix.size() > kLargestIteratedText) {
    return std::string(text.substr(0, codePointBoundary(text, maxBytes)));
  }

  // ICU walks the UTF-8 text in place; offsets it reports are byte offsets into `text`.
  UErrorCode status = U_ZERO_ERROR;
  UText* utext =
      utext_openUTF8(nullptr, prefix.data(), static_cast<int64_t>(prefix.size()), &status);
  std::unique_ptr<UText, decltype(&utext_close)> guard(utext, &utext_close);
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !characters) {
    return std::string(text.substr(0, codePointBoundary(text, maxBytes)));
  }
  characters->setText(utext, status);
  if (U_FAILURE(status)) return std::string(text.substr(0, codePointBoundary(text, maxBytes)));

  std::size_t fitting = 0;
  for (int32_t boundary = characters->next(); boundary != icu::BreakIterator::DONE;
       boundary = characters->next()) {
    if (static_cast<std::size_t>(boundary) > maxBytes) break;
    fitting = static_cast<std::size_t>(boundary);
  }
  return std::string(text.substr(0, fitting));
}

}  // namespace kvn::BodyTextTruncator
