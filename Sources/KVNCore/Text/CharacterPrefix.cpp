/*
 * Cuts a text between user-perceived characters, either after a number of them or at a byte
 * budget. Both functions walk a UTF-16 copy with the iterator from characterBreaks(), so the
 * offsets they keep are UTF-16 units and not bytes of the input.
 */
#include "KVNCore/Text/CharacterPrefix.hpp"

#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace kvn::CharacterPrefix {

namespace {

// The iterator refers to `text` without copying it, so the caller must keep the string alive and
// unchanged while iterating. Null when ICU cannot supply one.
std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !characters) return nullptr;
  characters->setText(text);
  return characters;
}

}  // namespace

std::pair<std::string, bool> of(const std::string& text, std::size_t maximum) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  const std::unique_ptr<icu::BreakIterator> characters = characterBreaks(unicode);
  if (!characters) return {text, false};
  std::size_t taken = 0;
  std::int32_t end = characters->first();
  for (std::int32_t next = characters->next(); next != icu::BreakIterator::DONE;
       next = characters->next()) {
    // The cut waits for proof of one more character: with a maximum of 2, "abc" gives "ab" and
    // true, while "ab" runs to the end and comes back whole with false.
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

std::string withinBytes(const std::string& text, std::size_t maximumBytes) {
  if (text.size() <= maximumBytes) return text;
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  const std::unique_ptr<icu::BreakIterator> characters = characterBreaks(unicode);
  std::string prefix;
  if (!characters) return prefix;
  std::int32_t start = characters->first();
  for (std::int32_t next = characters->next(); next != icu::BreakIterator::DONE;
       next = characters->next()) {
    std::string character;
    unicode.tempSubString(start, next - start).toUTF8String(character);
    // Sizes are measured in UTF-8 after converting back: "ééé" at two bytes each with a limit of 5
    // keeps two characters, as the third would make 6.
    if (prefix.size() + character.size() > maximumBytes) break;
    prefix += character;
    start = next;
  }
  return prefix;
}

}  // namespace kvn::CharacterPrefix
