#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// How the settings window reads and writes the numbers typed into its fields. Every function
// works the same whatever the process locale is (GTK switches it to the user's), so a decimal
// comma never reads as a separator and a number never shows with grouping.
namespace SettingsNumberText {

// The text without white space and line breaks at both ends.
std::string_view trimmed(std::string_view text);

// A base-10 integer after trimming: an optional single "+" or "-", then one or more ASCII
// digits and nothing else, within the 64-bit signed range. Anything else (decimal points,
// exponents, inner spaces, grouping, full-width digits, an overflow, empty text) is none.
std::optional<std::int64_t> parseInteger(std::string_view text);

// A floating-point number after trimming, read as the C library reads one in the C locale, the
// whole text consumed: an optional sign, then decimal digits with an optional period and an
// optional exponent, a hexadecimal float ("0x1.8p1"), or an infinity or not-a-number spelled in
// letters. Empty text and a decimal comma are none. A value too large for a double reads as an
// infinity of its sign and one too small as zero, as the C library gives them.
std::optional<double> parseDecimal(std::string_view text);

// The plain decimal text of an integer ("1280", "-5").
std::string integerText(std::int64_t value);

// The value with exactly one digit after a period ("2.0", "0.8"), rounded as printf's "%.1f"
// rounds. Negative zero shows as "0.0".
std::string decimalText(double value);

}  // namespace SettingsNumberText

}  // namespace kvn
