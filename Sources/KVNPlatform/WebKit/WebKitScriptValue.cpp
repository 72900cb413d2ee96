#include "KVNPlatform/WebKit/WebKitScriptValue.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include <jsc/jsc.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn::WebKitScriptValue {

namespace {

// 2^53: every whole number up to this magnitude is exact in a double and in an int64.
constexpr double largestExactInteger = 9007199254740992.0;

struct Walk {
  std::int64_t count = 0;

  void countOne() {
    if (++count > maximumValueCount) throw std::length_error("script result holds too many values");
  }

  // True for the kinds that JSON.stringify leaves out of objects.
  static bool isOmitted(JSCValue* value) {
    return jsc_value_is_undefined(value) || jsc_value_is_function(value);
  }

  static nlohmann::json number(double d) {
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= largestExactInteger &&
        !(d == 0 && std::signbit(d))) {
      return nlohmann::json(static_cast<std::int64_t>(d));
    }
    return nlohmann::json(d);
  }

  static std::string text(JSCValue* value) {
    const GCharPtr raw(jsc_value_to_string(value));
    return raw ? raw.get() : "";
  }

  nlohmann::json convert(JSCValue* value, int depth) {
    countOne();
    if (jsc_value_is_null(value) || isOmitted(value)) return nullptr;
    if (jsc_value_is_boolean(value)) return nlohmann::json(static_cast<bool>(jsc_value_to_boolean(value)));
    if (jsc_value_is_number(value)) return number(jsc_value_to_double(value));
    if (jsc_value_is_string(value)) return nlohmann::json(text(value));
    if (!jsc_value_is_object(value)) return nullptr;  // symbols and other primitives
    if (depth >= maximumDepth) throw std::length_error("script result is nested too deeply");
    if (jsc_value_is_array(value)) {
      nlohmann::json array = nlohmann::json::array();
      const GObjectPtr<JSCValue> lengthValue(jsc_value_object_get_property(value, "length"));
      const double length = lengthValue ? jsc_value_to_double(lengthValue.get()) : 0;
      if (!(length >= 0) || length > static_cast<double>(maximumValueCount)) {
        throw std::length_error("script result holds too many values");
      }
      const auto n = static_cast<guint>(length);
      for (guint i = 0; i < n; ++i) {
        const GObjectPtr<JSCValue> element(jsc_value_object_get_property_at_index(value, i));
        array.push_back(element ? convert(element.get(), depth + 1) : nlohmann::json(nullptr));
      }
      return array;
    }
    nlohmann::json object = nlohmann::json::object();
    const GStrvPtr names(jsc_value_object_enumerate_properties(value));
    for (gchar** name = names.get(); name && *name; ++name) {
      const GObjectPtr<JSCValue> member(jsc_value_object_get_property(value, *name));
      if (!member) continue;
      if (!isOmitted(member.get())) object[*name] = convert(member.get(), depth + 1);
    }
    return object;
  }
};

}  // namespace

std::optional<nlohmann::json> toJSON(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_function(value)) return std::nullopt;
  Walk walk;
  return walk.convert(value, 0);
}

}  // namespace kvn::WebKitScriptValue
