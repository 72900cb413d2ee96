/*
 * Turns a video record into JSON and back, with a limit check on the way in only. Writing stores
 * the fields as they are, while reading builds the whole record first and then accepts or rejects
 * it as one.
 */
#include "KVNCore/Records/VideoAsset.hpp"

#include "KVNCore/Records/LibraryDataLimits.hpp"

namespace kvn {

JSON VideoAsset::toJSON() const {
  return JSON{
      {"path", path},
      {"width", width},
      {"viewportHeight", viewportHeight},
      {"durationSeconds", durationSeconds},
      {"fps", fps},
      {"byteSize", byteSize},
      {"recordedAt", KVNJSON::encodeDate(recordedAt)},
  };
}

VideoAsset VideoAsset::fromJSON(const JSON& value, const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  VideoAsset video{
      .path = reader.requiredString("path"),
      .width = reader.requiredInt("width"),
      .viewportHeight = reader.requiredInt("viewportHeight"),
      .durationSeconds = reader.requiredDouble("durationSeconds"),
      .fps = reader.requiredInt("fps"),
      .byteSize = reader.requiredInt("byteSize"),
      .recordedAt = reader.requiredDate("recordedAt"),
  };
  // The check needs a complete record, so it runs after all keys are read.
  if (!LibraryDataLimits::isValid(video)) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath,
                        std::string(kOutOfLimitsDescription));
  }
  return video;
}

}  // namespace kvn
