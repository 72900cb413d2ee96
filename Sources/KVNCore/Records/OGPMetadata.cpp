/*
 * Drives the emptiness test, the writing and the reading of the record from one table that pairs
 * JSON keys with member pointers, so the three cannot disagree on which fields exist.
 */
#include "KVNCore/Records/OGPMetadata.hpp"

#include <array>
#include <string_view>

namespace kvn {

namespace {

using Field = std::optional<std::string> OGPMetadata::*;

// The nine fields with their JSON keys, in field order.
constexpr std::array<std::pair<std::string_view, Field>, 9> kFields{{
    {"ogTitle", &OGPMetadata::ogTitle},
    {"ogDescription", &OGPMetadata::ogDescription},
    {"ogImage", &OGPMetadata::ogImage},
    {"ogType", &OGPMetadata::ogType},
    {"ogUrl", &OGPMetadata::ogUrl},
    {"twitterCard", &OGPMetadata::twitterCard},
    {"twitterTitle", &OGPMetadata::twitterTitle},
    {"twitterDescription", &OGPMetadata::twitterDescription},
    {"twitterImage", &OGPMetadata::twitterImage},
}};

}  // namespace

bool OGPMetadata::isEmpty() const {
  for (const auto& [key, field] : kFields) {
    // Presence is what counts, not content: an ogTitle holding an empty text already makes the
    // result false.
    if ((this->*field).has_value()) return false;
  }
  return true;
}

JSON OGPMetadata::toJSON() const {
  JSON object = JSON::object();
  for (const auto& [key, field] : kFields) {
    object[std::string(key)] = KVNJSON::optionalValue(this->*field);
  }
  return object;
}

OGPMetadata OGPMetadata::fromJSON(const JSON& value, const std::string& codingPath) {
  KVNJSON::JSONObjectReader reader(value, codingPath);
  OGPMetadata result;
  // The key and the member come from the same table row, so a value cannot land in the wrong
  // field.
  for (const auto& [key, field] : kFields) result.*field = reader.optionalString(key);
  return result;
}

}  // namespace kvn
