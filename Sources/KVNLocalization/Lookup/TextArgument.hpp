#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace kvn {

// One argument put into a text's placeholders: an integer ("%lld" in the key), a floating-point
// number ("%.1f") or a text ("%@"). See po/en.po's header for how each placeholder is written.
class TextArgument {
 public:
  template <typename T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
  TextArgument(T value) : value_(static_cast<std::int64_t>(value)) {}
  TextArgument(double value) : value_(value) {}
  TextArgument(std::string value) : value_(std::move(value)) {}
  TextArgument(std::string_view value) : value_(std::string(value)) {}
  TextArgument(const char* value) : value_(std::string(value)) {}

  const std::variant<std::int64_t, double, std::string>& value() const { return value_; }

 private:
  std::variant<std::int64_t, double, std::string> value_;
};

}  // namespace kvn
