#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

typedef struct _JSCValue JSCValue;

namespace kvn::WebKitScriptValue {

// The deepest nesting of arrays and objects a script result may have. Results come through the
// engine's structured serialisation, which keeps cycles; the limit ends a walk of a cyclic or
// absurdly deep value instead of recursing without end.
inline constexpr int maximumDepth = 200;
// The most values (array elements and object members, nested ones included) a result may hold:
// far above the largest result of the capture scripts (2,048 samples of seven fields), far below
// what would exhaust memory, and it ends a walk over a huge sparse array.
inline constexpr std::int64_t maximumValueCount = 4'000'000;

// The JSON form of a script result, walked value by value so that nothing is lost on the way:
// undefined is absent (none at the top, left out inside objects, null inside arrays as in
// JSON.stringify), null stays null, Booleans stay Booleans, a number that is whole and at most
// 2^53 in magnitude becomes an integer (negative zero stays a double), any other number a double
// (NaN and infinities included, so that value checks can refuse them), strings stay strings,
// arrays and other objects become arrays and objects of their enumerable properties; functions
// and symbols are left out like undefined. Throws std::length_error when the value is nested
// deeper than maximumDepth or holds more than maximumValueCount values.
std::optional<nlohmann::json> toJSON(JSCValue* value);

}  // namespace kvn::WebKitScriptValue
