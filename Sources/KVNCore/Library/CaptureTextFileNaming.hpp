#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvn {

struct CaptureGeneration;

namespace CaptureTextFileNaming {

// "text@<n>.txt" with n at least 1: unlike the image names, the text name always carries the
// number, also for the first generation.
std::string fileName(std::int64_t generation);

// The text file of a generation, numbered like its PC image; none when it has no image path.
std::optional<std::string> fileName(const CaptureGeneration& generation);

}  // namespace CaptureTextFileNaming

}  // namespace kvn
