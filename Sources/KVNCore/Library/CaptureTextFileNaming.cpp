#include "KVNCore/Library/CaptureTextFileNaming.hpp"

#include <algorithm>

#include "KVNCore/Library/CaptureFileNaming.hpp"
#include "KVNCore/Records/CaptureGeneration.hpp"

namespace kvn::CaptureTextFileNaming {

std::string fileName(std::int64_t generation) {
  // A generation of 0 or below is raised to 1.
  return "text@" + std::to_string(std::max<std::int64_t>(generation, 1)) + ".txt";
}

std::optional<std::string> fileName(const CaptureGeneration& generation) {
  if (!generation.path) return std::nullopt;
  return fileName(CaptureFileNaming::generation(*generation.path));
}

}  // namespace kvn::CaptureTextFileNaming
