/*
 * Filters what page scripts return before it is used as numbers or text. The sanitized walk builds
 * a checked copy of a whole result, while the nonnegativeInteger overloads turn one value into a
 * whole number: the ScriptValue one unpacks the JSON type and leaves rounding and the given
 * maximum to the double one. Refusal differs: the walk throws, the conversion returns none.
 */
#include "KVNCaptureKit/Engine/CaptureJavaScriptValuePolicy.hpp"

#include <algorithm>
#include <cmath>

#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCore/Text/BodyTextTruncator.hpp"

namespace kvn::CaptureJavaScriptValuePolicy {

namespace {

bool isAcceptableNumber(const JSON& number) {
  // An unsigned value also answers true to is_number_integer, so this test comes first and
  // compares without a conversion to signed.
  if (number.is_number_unsigned()) return number.get<std::uint64_t>() <= 2147483647u;
  if (number.is_number_integer()) {
    const auto integer = number.get<std::int64_t>();
    return integer >= 0 && integer <= 2147483647;
  }
  const double d = number.get<double>();
  // Negative zero compares equal to zero, so it passes the "not negative" test.
  return std::isfinite(d) && !(d < 0) && d <= maximumNumber;
}

JSON sanitizedValue(const JSON& value) {
  if (value.is_number()) {
    if (!isAcceptableNumber(value)) {
      throw CaptureJavaScriptBoundaryError(CaptureJavaScriptBoundaryError::Case::invalidNumber);
    }
    return value;
  }
  if (value.is_object()) {
    JSON result = JSON::object();
    for (const auto& [key, element] : value.items()) {
      if (element.is_string()) {
        // The limit applies only to a string directly under the key; strings in an array under the
        // same key go through the recursion and keep their length.
        if (auto limit = CapturePageScripts::maxUTF8Bytes(key)) {
          result[key] = BodyTextTruncator::truncate(element.get_ref<const std::string&>(),
                                                    static_cast<std::size_t>(*limit));
          continue;
        }
      }
      result[key] = sanitizedValue(element);
    }
    return result;
  }
  if (value.is_array()) {
    JSON result = JSON::array();
    for (const auto& element : value) result.push_back(sanitizedValue(element));
    return result;
  }
  // Null, Booleans and strings pass unchanged.
  return value;
}

}  // namespace

ScriptValue sanitized(const ScriptValue& value) {
  if (!value) return std::nullopt;
  return sanitizedValue(*value);
}

std::optional<std::int64_t> nonnegativeInteger(double d, std::int64_t maximum) {
  if (maximum < 0) return std::nullopt;
  if (!std::isfinite(d) || d < 0) return std::nullopt;
  const double limit = std::min(maximumNumber, static_cast<double>(maximum));
  // The range is tested before rounding: with a maximum of 10, 9.5 gives 10 but 10.4 gives none,
  // just as -0.4 gives none above rather than 0.
  if (d > limit) return std::nullopt;
  // std::round rounds halves away from zero.
  const double r = std::round(d);
  if (r < 0 || r > limit) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

std::optional<std::int64_t> nonnegativeInteger(const ScriptValue& value, std::int64_t maximum) {
  if (!value || !value->is_number()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto integer = value->get<std::uint64_t>();
    if (integer > 2147483647u) return std::nullopt;
    return nonnegativeInteger(static_cast<double>(integer), maximum);
  }
  if (value->is_number_integer()) {
    return nonnegativeInteger(static_cast<double>(value->get<std::int64_t>()), maximum);
  }
  return nonnegativeInteger(value->get<double>(), maximum);
}

}  // namespace kvn::CaptureJavaScriptValuePolicy
