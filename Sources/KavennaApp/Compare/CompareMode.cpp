/*
 * Gives each compare mode its label in the display language.
 */
#include "KavennaApp/Compare/CompareMode.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

std::string compareModeLabel(CompareMode mode) {
  switch (mode) {
    case CompareMode::onionSkin:
      return KVNLocalization::text("オニオンスキン");
    case CompareMode::swipe:
      return KVNLocalization::text("スワイプ");
    case CompareMode::sideBySide:
      return KVNLocalization::text("並べる");
    case CompareMode::difference:
      return KVNLocalization::text("差分");
  }
  // Reached only by a value outside the enumerators, which gets an empty label.
  return {};
}

}  // namespace kvn
