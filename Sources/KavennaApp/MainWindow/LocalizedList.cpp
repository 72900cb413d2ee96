/*
 * Turns a vector of UTF-8 strings into one list text through ICU's ListFormatter, and falls back
 * to a plain comma join when ICU has no formatter or fails to format.
 */
#include "KavennaApp/MainWindow/LocalizedList.hpp"

#include <memory>

#include <unicode/listformatter.h>
#include <unicode/unistr.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::LocalizedList {

std::string joined(const std::vector<std::string>& parts) {
  // Built at the first call and kept, even when null, so a later change of the active locale has
  // no effect here.
  static const std::unique_ptr<icu::ListFormatter> formatter = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> made(
        icu::ListFormatter::createInstance(KVNLocalization::activeLocale(), status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  if (formatter) {
    std::vector<icu::UnicodeString> unicode;
    unicode.reserve(parts.size());
    for (const std::string& part : parts) unicode.push_back(icu::UnicodeString::fromUTF8(part));
    icu::UnicodeString joined;
    UErrorCode status = U_ZERO_ERROR;
    formatter->format(unicode.data(), static_cast<int32_t>(unicode.size()), joined, status);
    if (U_SUCCESS(status)) {
      // toUTF8String appends to its argument, so it starts from an empty string.
      std::string result;
      joined.toUTF8String(result);
      return result;
    }
  }
  std::string result;
  for (const std::string& part : parts) {
    // Tests the text built so far, so no separator comes before the first non-empty part.
    if (!result.empty()) result += ", ";
    result += part;
  }
  return result;
}

}  // namespace kvn::LocalizedList
