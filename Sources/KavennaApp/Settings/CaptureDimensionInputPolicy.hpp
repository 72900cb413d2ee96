#pragma once

#include <cstdint>
#include <string_view>

namespace kvn {

// The one rule by which a typed capture width or viewport height becomes the value committed.
namespace CaptureDimensionInputPolicy {

// A closed range of points, both ends included.
struct AllowedRange {
  std::int64_t lowerBound;
  std::int64_t upperBound;
};

// The committed value of a field's text: the text trimmed of white space and line breaks, read
// as a base-10 integer (an optional sign, ASCII digits, nothing else, 64-bit) and brought into
// `allowedRange`. Empty text and text that is no such integer (decimals, exponents, letters,
// full-width digits, an overflow) give `fallback` unchanged, without clamping.
std::int64_t committedValue(std::string_view text, std::int64_t fallback, AllowedRange allowedRange);

}  // namespace CaptureDimensionInputPolicy

}  // namespace kvn
