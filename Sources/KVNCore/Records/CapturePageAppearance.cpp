/*
 * Stores a page appearance as its raw text and reads it back. Text that matches no named case
 * throws with the coding path and the offending text, instead of falling back to a default.
 */
#include "KVNCore/Records/CapturePageAppearance.hpp"

#include "KVNCore/Records/DecodingError.hpp"

namespace kvn {

JSON CapturePageAppearance::toJSON() const { return JSON(std::string(rawValue())); }

CapturePageAppearance CapturePageAppearance::fromJSON(const JSON& value,
                                                      const std::string& codingPath) {
  const std::string text = KVNJSON::decodeString(value, codingPath);
  if (auto appearance = fromRawValue(text)) return *appearance;
  throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath,
                      "unknown page appearance: " + text);
}

}  // namespace kvn
