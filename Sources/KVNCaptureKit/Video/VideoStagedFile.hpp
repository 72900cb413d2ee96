#pragma once

#include <cstdint>
#include <filesystem>

namespace kvn {

// A private copy of a video input in the video road's temporary folder
// (VideoResourcePolicy::StagedFile). Whoever holds it owns the copy and removes it.
struct VideoStagedFile {
  std::filesystem::path path;
  // The source's size when it was opened, which is also the number of bytes copied.
  std::int64_t byteSize = 0;
};

}  // namespace kvn
