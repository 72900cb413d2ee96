#pragma once

#include <string_view>

#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"

namespace kvn {

class UserDefaults;

struct KVNAppLanguageCases {
  enum class Case { system, ja, en };
  static constexpr std::array<std::pair<Case, std::string_view>, 3> namedCases{{
      {Case::system, "system"},
      {Case::ja, "ja"},
      {Case::en, "en"},
  }};
};

// The display language the user chose in the settings window: follow the system, Japanese or
// English. Stored in the user defaults under preferenceKey as its raw text; `fromRawValue`
// matches "system", "ja" and "en" exactly and case-sensitively.
class KVNAppLanguage : public ClosedStringEnumeration<KVNAppLanguage, KVNAppLanguageCases> {
 public:
  using ClosedStringEnumeration::ClosedStringEnumeration;

  static const KVNAppLanguage system;
  static const KVNAppLanguage ja;
  static const KVNAppLanguage en;

  // The user-defaults key of the choice.
  static constexpr std::string_view preferenceKey = "KVNAppLanguage";

  // The choice stored in `defaults`: "ja" and "en" give those languages; an absent key, a value
  // that is not text, "system" and any other text give system.
  static KVNAppLanguage stored(const UserDefaults& defaults);

  std::string_view id() const { return rawValue(); }
};

inline constexpr KVNAppLanguage KVNAppLanguage::system{Case::system};
inline constexpr KVNAppLanguage KVNAppLanguage::ja{Case::ja};
inline constexpr KVNAppLanguage KVNAppLanguage::en{Case::en};

}  // namespace kvn
