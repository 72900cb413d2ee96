#pragma once

#include <filesystem>
#include <string>

namespace kvn {

// The user's real home folder, from the user database entry of the real user id, so that an
// environment that points HOME elsewhere does not move the checks that depend on it.
namespace RealHomeDirectory {

// The home folder of getpwuid(getuid()) when present and not empty, else GLib's home folder.
std::string path();
// The same as a path value.
std::filesystem::path url();

}  // namespace RealHomeDirectory

}  // namespace kvn
