#pragma once

#include <filesystem>
#include <string>

namespace kvn {

// Hands files, folders and web addresses to the user's desktop: the file manager and the
// default applications. Nothing waits for the desktop's answer and nothing is reported: a
// desktop that cannot show the target shows nothing. Main thread only.
namespace DesktopLauncher {

// Shows `path` selected in its folder in the file manager, through the freedesktop
// `org.freedesktop.FileManager1.ShowItems` call on the session bus. Where no file manager
// answers that call (or there is no session bus), the folder holding `path` is opened in the
// desktop's default application for folders instead.
void revealInFileManager(const std::filesystem::path& path);

// Opens `uri` in the desktop's default application for it (a web address in the browser).
void openURI(const std::string& uri);

}  // namespace DesktopLauncher

}  // namespace kvn
