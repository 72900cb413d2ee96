#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CaptureJavaScriptValuePolicy.hpp"
#include "KVNCaptureKit/Fetch/URLLogFormatter.hpp"

namespace kvn {
namespace {

namespace Policy = CaptureJavaScriptValuePolicy;

TEST(CaptureJavaScriptValuePolicy, SanitizedPassesValidValuesAndBoundsMetadataStrings) {
  struct Case {
    const char* name;
    ScriptValue input;
    ScriptValue expected;
  };
  const std::string longTitle(5000, 'a');
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt},
      {"null", JSON(nullptr), JSON(nullptr)},
      {"Boolean", JSON(true), JSON(true)},
      {"3.5", JSON(3.5), JSON(3.5)},
      {"negative zero", JSON(-0.0), JSON(-0.0)},
      {"the maximum", JSON(2147483647), JSON(2147483647)},
      {"top-level string", JSON("x"), JSON("x")},
      {"array keeps null", JSON::array({1, nullptr, 2}), JSON::array({1, nullptr, 2})},
      {"title cut, other keys kept",
       JSON{{"title", longTitle}, {"other", longTitle}, {"y", 3}},
       JSON{{"title", std::string(4096, 'a')}, {"other", longTitle}, {"y", 3}}},
      {"non-string under a metadata key is checked as a value", JSON{{"title", 7}},
       JSON{{"title", 7}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Policy::sanitized(c.input), c.expected) << c.name;
  }
}

TEST(CaptureJavaScriptValuePolicy, SanitizedRefusesBadNumbersAnywhere) {
  const ScriptValue cases[] = {
      JSON(-1),
      JSON(-0.5),
      JSON(2147483648.0),
      JSON(std::uint64_t{1} << 40),
      JSON{{"y", 3}, {"maxY", -1}},
      JSON::array({1, JSON::array({2, -3})}),
      JSON{{"nested", {{"deep", 1e300}}}},
  };
  for (const auto& value : cases) {
    try {
      Policy::sanitized(value);
      ADD_FAILURE() << value->dump();
    } catch (const CaptureJavaScriptBoundaryError& error) {
      EXPECT_EQ(error.caseValue(), CaptureJavaScriptBoundaryError::Case::invalidNumber);
    }
  }
}

TEST(CaptureJavaScriptValuePolicy, NonnegativeIntegerRoundsAndLimits) {
  struct Case {
    ScriptValue value;
    std::int64_t maximum;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {JSON(9.6), 10, 10},
      {JSON(10.4), 10, std::nullopt},
      {JSON(3.5), 10, 4},
      {JSON(2.5), 10, 3},
      {JSON(-0.0), 10, 0},
      {JSON(true), 10, std::nullopt},
      {JSON("5"), 10, std::nullopt},
      {std::nullopt, 10, std::nullopt},
      {JSON(nullptr), 10, std::nullopt},
      {JSON(2147483648.0), std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {JSON(2147483647), std::numeric_limits<std::int64_t>::max(), 2147483647},
      {JSON(5), -1, std::nullopt},
      {JSON(-1), 10, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Policy::nonnegativeInteger(c.value, c.maximum), c.expected)
        << (c.value ? c.value->dump() : "absent") << " max " << c.maximum;
  }
  EXPECT_EQ(Policy::nonnegativeInteger(std::nan(""), 10), std::nullopt);
  EXPECT_EQ(Policy::nonnegativeInteger(std::numeric_limits<double>::infinity(), 10), std::nullopt);
}

TEST(CaptureInternalError, MapsToFailureReasons) {
  using Case = CaptureInternalError::Case;
  EXPECT_EQ(CaptureInternalError::failureReason(
                std::make_exception_ptr(CaptureInternalError(Case::timeout))),
            FailureReason::timeout);
  EXPECT_EQ(CaptureInternalError::failureReason(
                std::make_exception_ptr(CaptureInternalError(Case::httpError))),
            FailureReason::httpError);
  EXPECT_EQ(CaptureInternalError::failureReason(
                std::make_exception_ptr(CaptureInternalError(Case::renderError))),
            FailureReason::renderError);
  EXPECT_EQ(CaptureInternalError::failureReason(std::make_exception_ptr(std::runtime_error("x"))),
            FailureReason::renderError);
}

TEST(URLLogFormatter, HostAndPathLeavesOutCredentialsQueryAndFragment) {
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://user:secret@example.com/a/b?token=1#part", "https://example.com/a/b"},
      {"https://example.com:443/x", "https://example.com:443/x"},
      {"https://example.com", "https://example.com"},
      {"file:///tmp/page.html", "file:///tmp/page.html"},
      {"https://example.com/%E3%81%82", "https://example.com/あ"},
      {"https://example.com/%zz", "https://example.com/%zz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(URLLogFormatter::hostAndPath(c.url), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace kvn
