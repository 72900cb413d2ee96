#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "KVNPlatform/WebKit/WebKitScriptValue.hpp"

namespace kvn {
namespace {

// Evaluates `script` in a fresh JavaScriptCore context and converts its value.
std::optional<nlohmann::json> convert(const char* script) {
  JSCContext* context = jsc_context_new();
  JSCValue* value = jsc_context_evaluate(context, script, -1);
  std::optional<nlohmann::json> result;
  try {
    result = WebKitScriptValue::toJSON(value);
  } catch (...) {
    g_object_unref(value);
    g_object_unref(context);
    throw;
  }
  g_object_unref(value);
  g_object_unref(context);
  return result;
}

TEST(WebKitScriptValue, KeepsTheKindsOfValues) {
  struct Case {
    const char* script;
    std::optional<nlohmann::json> expected;
  };
  const Case cases[] = {
      {"undefined", std::nullopt},
      {"(function(){})", std::nullopt},
      {"null", nlohmann::json(nullptr)},
      {"true", nlohmann::json(true)},
      {"3", nlohmann::json(3)},
      {"3.5", nlohmann::json(3.5)},
      {"-2", nlohmann::json(-2)},
      {"2147483648", nlohmann::json(2147483648LL)},
      {"'日本語'", nlohmann::json("日本語")},
      {"[1, null, 2]", nlohmann::json::array({1, nullptr, 2})},
      // Holes and undefined elements become null, as JSON.stringify writes them.
      {"[1, undefined, , 3]", nlohmann::json::array({1, nullptr, nullptr, 3})},
      // Undefined and function members are left out of objects.
      {"({a: 1, b: undefined, c: function(){}, d: {e: [true]}})",
       nlohmann::json{{"a", 1}, {"d", {{"e", {true}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto result = convert(c.script);
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (!result) continue;
    EXPECT_EQ(*result, *c.expected);
    EXPECT_EQ(result->type(), c.expected->type());
  }
}

TEST(WebKitScriptValue, KeepsNumbersThatValueChecksMustSee) {
  // JSON.stringify would turn these into null or 0 and hide them from the range checks.
  const auto nan = convert("NaN");
  ASSERT_TRUE(nan && nan->is_number_float());
  EXPECT_TRUE(std::isnan(nan->get<double>()));
  const auto infinity = convert("({v: -Infinity})");
  ASSERT_TRUE(infinity && (*infinity)["v"].is_number_float());
  EXPECT_TRUE(std::isinf((*infinity)["v"].get<double>()));
  const auto negativeZero = convert("-0");
  ASSERT_TRUE(negativeZero && negativeZero->is_number_float());
  EXPECT_TRUE(std::signbit(negativeZero->get<double>()));
  // Beyond 2^53 a whole number is no longer exact: it stays a double.
  const auto huge = convert("Math.pow(2, 60)");
  ASSERT_TRUE(huge && huge->is_number_float());
}

TEST(WebKitScriptValue, RefusesCyclicAndHugeValues) {
  EXPECT_THROW(convert("var o = {}; o.self = o; o"), std::length_error);
  EXPECT_THROW(convert("var a = []; a.length = 1e9; a"), std::length_error);
}

}  // namespace
}  // namespace kvn
