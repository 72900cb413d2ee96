/*
 * Converts an item's tag to and from JSON; the name is stored directly, while the origin goes
 * through TagOrigin's own conversion.
 */
#include "KVNCore/Records/ItemTag.hpp"

namespace kvn {

JSON ItemTag::toJSON() const { return JSON{{"name", name}, {"origin", origin.toJSON()}}; }

ItemTag ItemTag::fromJSON(const JSON& value, const std::string& codingPath) {
  KVNJSON::JSONObjectReader reader(value, codingPath);
  return ItemTag{
      .name = reader.requiredString("name"),
      .origin = reader.required<TagOrigin>("origin", TagOrigin::fromJSON),
  };
}

}  // namespace kvn
