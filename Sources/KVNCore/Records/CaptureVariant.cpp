/*
 * Converts the record of one extra-width image to and from JSON, with the same five keys in both
 * directions, so a field added to one side only would be lost at the next save or never written.
 */
#include "KVNCore/Records/CaptureVariant.hpp"

namespace kvn {

JSON CaptureVariant::toJSON() const {
  return JSON{
      {"path", KVNJSON::optionalValue(path)},
      {"width", KVNJSON::optionalValue(width)},
      {"height", KVNJSON::optionalValue(height)},
      {"scale", KVNJSON::optionalValue(scale)},
      {"format", format ? format->toJSON() : JSON(nullptr)},
  };
}

CaptureVariant CaptureVariant::fromJSON(const JSON& value, const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  // The initialisers run in field order, so the first bad field in that order is the one reported.
  return CaptureVariant{
      .path = reader.optionalString("path"),
      .width = reader.optionalInt("width"),
      .height = reader.optionalInt("height"),
      .scale = reader.optionalDouble("scale"),
      .format = reader.optional<CaptureFormat>("format", CaptureFormat::fromJSON),
  };
}

}  // namespace kvn
