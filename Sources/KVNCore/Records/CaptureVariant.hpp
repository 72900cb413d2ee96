#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KVNCore/Records/CaptureFormat.hpp"
#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

// The image of one extra width (tablet or smartphone) of a generation. Every field is optional.
// A plain value; build it with designated initialisers in field order.
struct CaptureVariant {
  // File name of that width's image inside the item's folder.
  std::optional<std::string> path{};
  // Pixel size of the image.
  std::optional<std::int64_t> width{};
  std::optional<std::int64_t> height{};
  // Output scale of the image (pixels per point).
  std::optional<double> scale{};
  std::optional<CaptureFormat> format{};

  bool operator==(const CaptureVariant&) const = default;

  // All five keys, absent fields as null.
  JSON toJSON() const;
  // Every key may be missing or null; a value of the wrong JSON type fails the decoding.
  static CaptureVariant fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
