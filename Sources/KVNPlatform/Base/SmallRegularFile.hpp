#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kvn {

// The whole text of a regular file no larger than `maximumBytes`; none for anything else (a
// missing or unreadable file, a folder, a device, a larger file). Opened without blocking, so a
// stray pipe in place of a file cannot hold the caller. For the small facts the system keeps in
// files (/proc, /sys, /etc/machine-id).
std::optional<std::string> readSmallRegularFile(const std::filesystem::path& file,
                                                std::size_t maximumBytes);

}  // namespace kvn
