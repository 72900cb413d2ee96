#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"

namespace kvn::test {

// The names of the scroll recordings and staged video copies now in the video road's private
// temporary folder: none should outlive the operation that made it.
inline std::vector<std::string> scrollVideoTemporaryFiles() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(VideoTemporaryFolder::path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("kvn-scroll-") || name.starts_with("kvn-video-input-")) {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace kvn::test
