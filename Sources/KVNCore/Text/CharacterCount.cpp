/*
 * Counts user-perceived characters by stepping an ICU character iterator over a UTF-16 copy of the
 * text.
 */
#include "KVNCore/Text/CharacterCount.hpp"

#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace kvn::CharacterCount {

std::int64_t of(std::string_view text) {
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator the count is of code points, so a flag made of two counts as 2.
  if (U_FAILURE(status) || !characters) return unicode.countChar32();
  characters->setText(unicode);
  std::int64_t count = 0;
  for (int32_t boundary = characters->next(); boundary != icu::BreakIterator::DONE;
       boundary = characters->next()) {
    // next() reports the end of each character and not the start at 0, so an empty text counts 0.
    ++count;
  }
  return count;
}

}  // namespace kvn::CharacterCount
