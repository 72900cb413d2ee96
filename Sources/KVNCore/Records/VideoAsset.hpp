#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

// A scroll video recorded for one generation: an MPEG-4 file inside the item's folder.
// A plain value; build it with designated initialisers in field order.
struct VideoAsset {
  // File name of the MPEG-4 file inside the item's folder.
  std::string path{};
  // Frame width and height of the recording, in pixels.
  std::int64_t width = 0;
  std::int64_t viewportHeight = 0;
  double durationSeconds = 0.0;
  std::int64_t fps = 0;
  // Size of the file in bytes.
  std::int64_t byteSize = 0;
  Date recordedAt{};

  bool operator==(const VideoAsset&) const = default;

  // Writes all seven keys.
  JSON toJSON() const;

  // Every key is required. A video outside the library's limits fails with a data-corruption
  // error at its place in the document (kOutOfLimitsDescription).
  static VideoAsset fromJSON(const JSON& value, const std::string& codingPath = "");

  // The description of the failure for a video record outside the library's limits.
  static constexpr std::string_view kOutOfLimitsDescription =
      "動画メタデータの数値またはファイル参照が安全上限外です";
};

}  // namespace kvn
