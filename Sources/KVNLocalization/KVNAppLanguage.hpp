#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kvn {

class UserDefaults;

// The display language the user chose in the settings window: follow the system, Japanese or
// English. Stored in the user defaults under preferenceKey as its raw text.
class KVNAppLanguage {
 public:
  enum Value { system, ja, en };

  // The user-defaults key of the choice.
  static constexpr std::string_view preferenceKey = "KVNAppLanguage";

  constexpr KVNAppLanguage(Value value) : value_(value) {}

  // Exact, case-sensitive match of "system", "ja" and "en".
  static std::optional<KVNAppLanguage> fromRawValue(std::string_view rawValue);

  // The choice stored in `defaults`: "ja" and "en" give those languages; an absent key, a value
  // that is not text, "system" and any other text give system.
  static KVNAppLanguage stored(const UserDefaults& defaults);

  static const std::array<KVNAppLanguage, 3>& allCases();

  std::string_view rawValue() const;
  std::string_view id() const { return rawValue(); }

  constexpr operator Value() const { return value_; }

 private:
  Value value_;
};

}  // namespace kvn
