#include "KVNCore/Text/CharacterPrefix.hpp"

#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace kvn::CharacterPrefix {

std::pair<std::string, bool> of(const std::string& text, std::size_t maximum) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !characters) return {text, false};
  characters->setText(unicode);
  std::size_t taken = 0;
  std::int32_t end = characters->first();
  for (std::int32_t next = characters->next(); next != icu::BreakIterator::DONE;
       next = characters->next()) {
    if (taken == maximum) {
      std::string prefix;
      unicode.tempSubString(0, end).toUTF8String(prefix);
      return {prefix, true};
    }
    ++taken;
    end = next;
  }
  return {text, false};
}

}  // namespace kvn::CharacterPrefix
