/*
 * Reads the stored language choice, falling back to system when it is absent or unrecognised.
 */
#include "KVNLocalization/Lookup/KVNAppLanguage.hpp"

#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn {

KVNAppLanguage KVNAppLanguage::stored(const UserDefaults& defaults) {
  auto text = defaults.string(preferenceKey);
  if (!text) return system;
  return fromRawValue(*text).value_or(system);
}

}  // namespace kvn
