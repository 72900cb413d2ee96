#include "KVNCore/Text/DisplayText.hpp"

#include <memory>

#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "KVNCore/Text/BodyTextTruncator.hpp"

namespace kvn::DisplayText {

namespace {

bool isControl(gunichar character) {
  return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

}  // namespace

std::string shown(std::string_view text, std::size_t maxBytes) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string source(valid);
  g_free(valid);
  std::string cut = BodyTextTruncator::truncate(source, maxBytes);
  const bool wasCut = cut.size() < source.size();
  std::string result;
  result.reserve(cut.size() + 3);
  for (const char* p = cut.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar character = g_utf8_get_char(p);
    if (isControl(character)) {
      result.push_back(' ');
    } else {
      result.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
  }
  if (wasCut) result += "…";
  return result;
}

std::int64_t characterCount(std::string_view text) {
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !characters) return unicode.countChar32();
  characters->setText(unicode);
  std::int64_t count = 0;
  for (int32_t boundary = characters->next(); boundary != icu::BreakIterator::DONE;
       boundary = characters->next()) {
    ++count;
  }
  return count;
}

}  // namespace kvn::DisplayText
