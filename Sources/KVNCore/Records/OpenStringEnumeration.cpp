#include "KVNCore/Records/OpenStringEnumeration.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace kvn::OpenStringEnumerationText {

namespace {

// The text in Unicode normalisation form C, or none when ICU cannot normalise it.
std::optional<icu::UnicodeString> composed(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString result = nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                                 text.data(), static_cast<int32_t>(text.size()))),
                                             status);
  if (U_FAILURE(status)) return std::nullopt;
  return result;
}

}  // namespace

bool equal(std::string_view lhs, std::string_view rhs) {
  if (lhs == rhs) return true;
  // Texts longer than ICU's 32-bit lengths are compared byte by byte only.
  constexpr std::size_t kLargestNormalisedText = 0x7fffffff;
  if (lhs.size() > kLargestNormalisedText || rhs.size() > kLargestNormalisedText) return false;
  auto left = composed(lhs);
  auto right = composed(rhs);
  return left && right && *left == *right;
}

}  // namespace kvn::OpenStringEnumerationText
