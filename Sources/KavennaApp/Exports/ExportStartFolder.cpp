/*
 * Picks the folder an export panel opens in and keeps the last used one per kind in the user
 * defaults. What remembered reads is meant to be passed to forKind, which adds the desktop's
 * folders and a real directory check and leaves the decision to choose.
 */
#include "KavennaApp/Exports/ExportStartFolder.hpp"

#include <system_error>

#include <glib.h>

#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn::ExportStartFolder {

namespace fs = std::filesystem;

fs::path choose(const std::optional<fs::path>& remembered, const std::optional<fs::path>& special,
                const fs::path& home, const std::function<bool(const fs::path&)>& isFolder) {
  for (const std::optional<fs::path>& candidate : {remembered, special}) {
    // A relative path is passed over without asking isFolder, as its meaning would change with the
    // working folder.
    if (candidate && candidate->is_absolute() && isFolder(*candidate)) return *candidate;
  }
  return home;
}

fs::path forKind(ExportKind kind, const std::optional<fs::path>& remembered) {
  const char* special = g_get_user_special_dir(kind == ExportKind::video ? G_USER_DIRECTORY_VIDEOS
                                                                         : G_USER_DIRECTORY_PICTURES);
  return choose(remembered, special ? std::optional<fs::path>(special) : std::nullopt,
                fs::path(g_get_home_dir()), [](const fs::path& folder) {
                  // With an error code, a folder that cannot be examined counts as none instead of
                  // throwing.
                  std::error_code error;
                  return fs::is_directory(folder, error);
                });
}

namespace {

std::string_view keyOf(ExportKind kind) {
  return kind == ExportKind::video ? AppSettings::lastVideoExportFolderKey
                                   : AppSettings::lastImageExportFolderKey;
}

}  // namespace

std::optional<fs::path> remembered(ExportKind kind, const UserDefaults& defaults) {
  return defaults.path(keyOf(kind));
}

void remember(ExportKind kind, const fs::path& folder, UserDefaults& defaults) {
  // A relative folder is dropped, since choose would pass it over anyway.
  if (!folder.is_absolute() || remembered(kind, defaults) == folder) return;
  defaults.setPath(keyOf(kind), folder);
}

}  // namespace kvn::ExportStartFolder
