#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace kvn {

// One argument put into a text's placeholders: an integer ("%lld" in the key), a floating-point
// number or a text. See po/en.po's header for how each placeholder is written in a key.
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

namespace KVNLocalization {

// The text to show for a Japanese key in the display language fixed for this run, with the
// arguments put into the placeholders. A key the English table lacks shows the Japanese text.
// Never fails; safe from any thread.
std::string text(std::string_view key, std::initializer_list<TextArgument> arguments = {});

// The count text: "%lld 件" with n put in.
std::string itemCount(std::int64_t n);

}  // namespace KVNLocalization

}  // namespace kvn
