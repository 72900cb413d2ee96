#include "KVNCore/Library/LibrarySearch.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "KVNCore/Text/UnicodeWhitespace.hpp"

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
  if (isASCII(text)) {
    // Folding changes nothing in ASCII but letter case, and ASCII is composed already; this
    // spares the two passes of ICU for the many titles and URLs that are plain ASCII.
    std::string lowered(text);
    for (char& c : lowered) c = lowerASCII(c);
    return lowered;
  }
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
    return comparisonFormContains(foldedComposed(field), folded_);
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

// The first occurrence of `needle` in `text` at or after `from`; npos when there is none. The
// two-way search of memmem keeps long texts with many near-misses (a Japanese text shares the
// leading byte of most of its characters with the query) linear and fast.
std::size_t findBytes(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* found =
      ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  if (found == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

}  // namespace

std::string comparisonForm(std::string_view text) { return foldedComposed(text); }

bool comparisonFormContains(std::string_view text, std::string_view query) {
  if (query.empty()) return false;
  for (std::size_t at = findBytes(text, query, 0); at != std::string_view::npos;
       at = findBytes(text, query, at + 1)) {
    if (!extendsPreviousCharacter(text, at) && !extendsPreviousCharacter(text, at + query.size())) {
      return true;
    }
  }
  return false;
}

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
