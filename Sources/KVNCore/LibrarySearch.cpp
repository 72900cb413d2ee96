#include "KVNCore/LibrarySearch.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "KVNCore/UnicodeWhitespace.hpp"

namespace kvn::LibrarySearch {

namespace {

// ICU measures texts in 32-bit lengths; a longer field is searched byte by byte.
constexpr std::size_t kLargestFoldedText = 0x7fffffff;

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// The text with its letter case folded, then in normalisation form C, as UTF-8. Folding comes
// first because it can leave a text that is no longer composed. When ICU refuses the text,
// the text is returned as it is, so a search still runs over its bytes.
std::string foldedComposed(std::string_view text) {
  if (text.size() > kLargestFoldedText) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  std::string folded;
  folded.reserve(text.size());
  icu::StringByteSink<std::string> foldSink(&folded);
  icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT,
                         icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), foldSink,
                         nullptr, status);
  if (U_FAILURE(status)) return std::string(text);

  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return folded;
  if (nfc->isNormalizedUTF8(folded, status) && U_SUCCESS(status)) return folded;
  status = U_ZERO_ERROR;
  std::string composed;
  icu::StringByteSink<std::string> sink(&composed);
  nfc->normalizeUTF8(0, folded, sink, nullptr, status);
  if (U_FAILURE(status)) return folded;
  return composed;
}

// Whether a character joins the one before it into one character as the user sees it
// (a combining mark, a spacing mark or a zero-width joiner), so no match may end before it or
// begin with it.
bool extendsPreviousCharacter(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return false;
  auto index = static_cast<int32_t>(offset);
  UChar32 character = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()),
          character);
  if (character < 0) return false;
  const auto kind = static_cast<UGraphemeClusterBreak>(
      u_getIntPropertyValue(character, UCHAR_GRAPHEME_CLUSTER_BREAK));
  return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// A query prepared once for many fields.
class Needle {
 public:
  explicit Needle(std::string_view query)
      : folded_(foldedComposed(query)), ascii_(isASCII(folded_)) {}

  bool isEmpty() const { return folded_.empty(); }

  bool isFoundIn(std::string_view field) const {
    if (folded_.empty() || field.empty()) return false;
    if (isASCII(field)) {
      // Folding and composition leave ASCII as it is (but for letter case), so the field
      // needs no copy; a query that folds to anything beyond ASCII cannot occur in it.
      if (!ascii_) return false;
      return std::search(field.begin(), field.end(), folded_.begin(), folded_.end(),
                         [](char a, char b) { return lowerASCII(a) == b; }) != field.end();
    }
    const std::string haystack = foldedComposed(field);
    for (std::size_t at = haystack.find(folded_); at != std::string::npos;
         at = haystack.find(folded_, at + 1)) {
      if (!extendsPreviousCharacter(haystack, at) &&
          !extendsPreviousCharacter(haystack, at + folded_.size())) {
        return true;
      }
    }
    return false;
  }

 private:
  std::string folded_;
  bool ascii_;
};

bool itemContains(const ItemMetadata& item, const Needle& needle) {
  if (needle.isFoundIn(item.title) || needle.isFoundIn(item.url)) return true;
  if (item.description && needle.isFoundIn(*item.description)) return true;
  return item.content && item.content->bodyText && needle.isFoundIn(*item.content->bodyText);
}

}  // namespace

std::vector<ItemMetadata> filter(const std::vector<ItemMetadata>& items, std::string_view query) {
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(query);
  if (trimmed.empty()) return items;
  const Needle needle(trimmed);
  std::vector<ItemMetadata> result;
  for (const ItemMetadata& item : items) {
    if (itemContains(item, needle)) result.push_back(item);
  }
  return result;
}

bool matches(const ItemMetadata& item, std::string_view query) {
  if (query.empty()) return false;
  const Needle needle(query);
  return itemContains(item, needle);
}

}  // namespace kvn::LibrarySearch
