#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>

#include "KVNLocalization/Lookup/TextArgument.hpp"

namespace kvn {

// Putting arguments into the placeholders of a localized text. The placeholders are those of
// po/en.po's header:
//   %lld (also %ld, %d, %i, %llu, %lu, %u)  an integer, plain decimal digits of the locale
//   %@                                       a text
//   %f, %.Nf (also %lf)                      a floating-point number, N digits after the
//                                            locale's decimal separator (six without N)
//   %%                                       a percent sign
// Each may name its argument by position, counting from 1: "%2$@", "%1$lld". Placeholders
// without a position take the arguments in order, skipping none.
//
// Numbers are written by ICU for the given locale, never by the C library, whose output
// follows the process locale that GTK switches. Integers have no grouping separators.
namespace TextFormat {

enum class PlaceholderKind { integer, floating, text };

struct Placeholder {
  std::size_t offset = 0;    // where the placeholder begins in the format
  std::size_t length = 0;    // its length in bytes, "%" included
  std::size_t argument = 0;  // the 0-based argument it shows
  PlaceholderKind kind = PlaceholderKind::text;
  int precision = -1;        // digits after the decimal separator of a floating placeholder
};

// The placeholders of a format, in the order they appear. A "%" that begins no placeholder
// this syntax knows is plain text and is not listed.
std::vector<Placeholder> placeholders(std::string_view format);

// The format with each placeholder replaced by its argument. A placeholder whose argument is
// missing stays as written; an argument of another kind than its placeholder is shown as what
// it is (a number given for "%@" is written as a number, a text given for "%lld" as the text).
std::string format(std::string_view format, std::span<const TextArgument> arguments,
                   const icu::Locale& locale);

// Numbers as format() writes them.
std::string formatInteger(std::int64_t value, const icu::Locale& locale);
std::string formatFloating(double value, int precision, const icu::Locale& locale);

}  // namespace TextFormat

}  // namespace kvn
