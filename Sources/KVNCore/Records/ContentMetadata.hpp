#pragma once

#include <optional>
#include <string>

#include "KVNCore/Records/ContentExtractor.hpp"
#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

// Extracted page text and the extractor that produced it.
struct ContentMetadata {
  std::optional<std::string> bodyText;
  std::optional<ContentExtractor> extractedBy;

  bool operator==(const ContentMetadata&) const = default;

  // Both keys, absent fields as null.
  JSON toJSON() const;
  // Both keys optional; "extractedBy" is an open enumeration string.
  static ContentMetadata fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
