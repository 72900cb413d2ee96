#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// Recognises paths inside folders that cloud-storage clients synchronise, below the home
// folder; the settings screen warns before a library is placed in one and names the folder.
// Works on text alone.
namespace CloudSyncDetector {

// The synchronised folders, relative to the home folder, in the order they are tried: the
// folders that the Linux clients of the common services create by default.
extern const std::array<std::string_view, 13> relativeCloudRoots;

// The first root (as listed) that the path is, or lies below, compared without letter case,
// surrounding spaces or tabs, and final slashes; none when the home is empty or nothing matches.
std::optional<std::string> matchedCloudRoot(std::string_view path, std::string_view home);

// True when matchedCloudRoot gives a folder.
bool isLikelyCloudSyncPath(std::string_view path, std::string_view home);

}  // namespace CloudSyncDetector

}  // namespace kvn
