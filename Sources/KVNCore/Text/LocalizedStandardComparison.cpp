#include "KVNCore/Text/LocalizedStandardComparison.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <memory>
#include <string>
#include <string_view>

namespace kvn::LocalizedStandardComparison {

namespace {

// One collator per thread, since an ICU collator is not to be shared between threads while
// in use; remade when the default locale changes.
const icu::Collator* collator() {
  thread_local std::string localeName;
  thread_local std::unique_ptr<icu::Collator> cached;
  const icu::Locale& locale = icu::Locale::getDefault();
  if (cached && localeName == locale.getName()) return cached.get();

  // ICU reads the C and POSIX locales as en_US_POSIX, whose collation is the code point order
  // (every capital before every small letter); a file browser sorts names there by the root
  // collation.
  const bool posix = std::string_view(locale.getVariant()) == "POSIX";
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> made(
      icu::Collator::createInstance(posix ? icu::Locale::getRoot() : locale, status));
  if (U_FAILURE(status) || !made) {
    status = U_ZERO_ERROR;
    made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
  }
  if (made) {
    // Numbers by value. The identical strength compares case and width only after letters and
    // accents tie, and the code points of the canonical decomposition after that, so that
    // distinct texts never tie and canonically equivalent ones always do.
    status = U_ZERO_ERROR;
    made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    made->setStrength(icu::Collator::IDENTICAL);
  }
  cached = std::move(made);
  localeName = locale.getName();
  return cached.get();
}

}  // namespace

std::weak_ordering compare(std::string_view left, std::string_view right) {
  if (const icu::Collator* active = collator()) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = active->compareUTF8(
        icu::StringPiece(left.data(), static_cast<int32_t>(left.size())),
        icu::StringPiece(right.data(), static_cast<int32_t>(right.size())), status);
    if (U_SUCCESS(status)) {
      if (result == UCOL_LESS) return std::weak_ordering::less;
      if (result == UCOL_GREATER) return std::weak_ordering::greater;
      return std::weak_ordering::equivalent;
    }
  }
  // Without collation data the byte order still gives a strict weak ordering.
  const int byBytes = left.compare(right);
  if (byBytes < 0) return std::weak_ordering::less;
  if (byBytes > 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

}  // namespace kvn::LocalizedStandardComparison
