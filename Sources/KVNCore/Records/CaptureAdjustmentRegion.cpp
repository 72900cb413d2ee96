/*
 * Converts one rectangle to and from a JSON object with four number keys; reading passes the
 * coding path to the object reader, and the values are taken without a range check here.
 */
#include "KVNCore/Records/CaptureAdjustmentRegion.hpp"

namespace kvn {

JSON CaptureAdjustmentRegion::toJSON() const {
  return JSON{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

CaptureAdjustmentRegion CaptureAdjustmentRegion::fromJSON(const JSON& value,
                                                          const std::string& codingPath) {
  KVNJSON::JSONObjectReader reader(value, codingPath);
  return CaptureAdjustmentRegion{
      .x = reader.requiredDouble("x"),
      .y = reader.requiredDouble("y"),
      .width = reader.requiredDouble("width"),
      .height = reader.requiredDouble("height"),
  };
}

}  // namespace kvn
