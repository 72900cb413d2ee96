/*
 * Maps the language choice to and from its raw text. stored() passes the preference to
 * fromRawValue(), which compares it with rawValue() of each entry in allCases(), so a new language
 * needs an entry in both.
 */
#include "KVNLocalization/KVNAppLanguage.hpp"

#include "KVNPlatform/UserDefaults.hpp"

namespace kvn {

std::optional<KVNAppLanguage> KVNAppLanguage::fromRawValue(std::string_view rawValue) {
  for (KVNAppLanguage language : allCases()) {
    if (language.rawValue() == rawValue) return language;
  }
  return std::nullopt;
}

KVNAppLanguage KVNAppLanguage::stored(const UserDefaults& defaults) {
  auto text = defaults.string(preferenceKey);
  if (!text) return system;
  return fromRawValue(*text).value_or(system);
}

const std::array<KVNAppLanguage, 3>& KVNAppLanguage::allCases() {
  static const std::array<KVNAppLanguage, 3> cases = {system, ja, en};
  return cases;
}

std::string_view KVNAppLanguage::rawValue() const {
  switch (value_) {
    case system: return "system";
    case ja: return "ja";
    case en: return "en";
  }
  // Reached only by a value outside the enumeration.
  return "system";
}

}  // namespace kvn
