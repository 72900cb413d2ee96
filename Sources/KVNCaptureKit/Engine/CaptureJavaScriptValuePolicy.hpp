#pragma once

#include <cstdint>
#include <optional>

#include "KVNCaptureKit/Engine/CaptureJavaScriptBoundaryError.hpp"
#include "KVNCaptureKit/Engine/CaptureWebView.hpp"

namespace kvn::CaptureJavaScriptValuePolicy {

// The largest number a page script may hand back: the largest 32-bit signed integer, so that
// every offset, height and count taken from a page fits the pixel arithmetic of the stitcher.
inline constexpr double maximumNumber = 2147483647.0;

// Checks every number in a script result and bounds the metadata strings. Absent and null stay
// as they are, Booleans and strings pass; a number must be finite, not negative (negative zero
// counts as zero) and at most `maximumNumber`, else the whole result is refused with
// CaptureJavaScriptBoundaryError::Case::invalidNumber. In an object, a string under a metadata
// key is cut to that key's UTF-8 byte limit; objects and arrays are checked recursively.
ScriptValue sanitized(const ScriptValue& value);

// The value as a whole number from 0 to min(`maximum`, `maximumNumber`): a number that is not a
// Boolean, finite and not negative, rounded half away from zero. None for anything else, for a
// value above the limit, and for a negative maximum.
std::optional<std::int64_t> nonnegativeInteger(const ScriptValue& value, std::int64_t maximum);

// The same rule for a plain number; also the pixel conversion of points and pixel values.
std::optional<std::int64_t> nonnegativeInteger(double value, std::int64_t maximum);

}  // namespace kvn::CaptureJavaScriptValuePolicy
