#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn {

// The kinds of export whose panels remember their own folder: the images of a generation (one
// PNG, its split parts, every width's PNG) and its scroll video (MP4, GIF).
enum class ExportKind { images, video };

// Where an export's panel opens. Main thread only.
namespace ExportStartFolder {

// The folder the panel of `kind` opens in: `remembered` (the folder the last export of the kind
// was saved into) while it is still a folder; else the user's folder for the kind (`special`,
// Pictures for images, Videos for video) when it is set and a folder; else `home`.
// `isFolder` is asked of each candidate in that order.
std::filesystem::path choose(const std::optional<std::filesystem::path>& remembered,
                             const std::optional<std::filesystem::path>& special,
                             const std::filesystem::path& home,
                             const std::function<bool(const std::filesystem::path&)>& isFolder);

// The same, with the user's folder for the kind and home folder as the desktop names them, and
// the file system asked which candidates are folders.
std::filesystem::path forKind(ExportKind kind,
                              const std::optional<std::filesystem::path>& remembered);

// The folder the last export of `kind` was saved into, as `defaults` remember it; none when
// they remember none.
std::optional<std::filesystem::path> remembered(ExportKind kind, const UserDefaults& defaults);
// Remembers `folder` as the one the last export of `kind` was saved into.
void remember(ExportKind kind, const std::filesystem::path& folder, UserDefaults& defaults);

}  // namespace ExportStartFolder

}  // namespace kvn
