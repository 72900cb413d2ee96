/*
 * Converts extracted page text and its extractor to and from JSON; the extractor goes through its
 * own conversion, and either field can be present without the other.
 */
#include "KVNCore/Records/ContentMetadata.hpp"

namespace kvn {

JSON ContentMetadata::toJSON() const {
  return JSON{
      {"bodyText", KVNJSON::optionalValue(bodyText)},
      {"extractedBy", extractedBy ? extractedBy->toJSON() : JSON(nullptr)},
  };
}

ContentMetadata ContentMetadata::fromJSON(const JSON& value, const std::string& codingPath) {
  KVNJSON::JSONObjectReader reader(value, codingPath);
  return ContentMetadata{
      .bodyText = reader.optionalString("bodyText"),
      .extractedBy = reader.optional<ContentExtractor>("extractedBy", ContentExtractor::fromJSON),
  };
}

}  // namespace kvn
