#include "KVNCore/Storage/CloudSyncDetector.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kvn::CloudSyncDetector {

const std::array<std::string_view, 13> relativeCloudRoots = {
    "Dropbox",       // Dropbox
    "Google Drive",  // Google Drive through Insync or rclone, as commonly named
    "GoogleDrive",   // google-drive-ocamlfuse and other mounts
    "OneDrive",      // the OneDrive client for Linux
    "Box",           // Box mounted through rclone or WebDAV
    "Box Sync",
    "pCloudDrive",   // the pCloud client's mount
    "pCloud Drive",
    "MEGA",          // MEGAsync
    "MEGAsync",
    "Nextcloud",     // the Nextcloud desktop client
    "ownCloud",      // the ownCloud desktop client
    "Insync",        // Insync's default folder for Google Drive and OneDrive
};

namespace {

// Trims spaces and tabs at both ends, drops final slashes (keeping a lone "/"), and lower-cases
// without the rules of any language.
std::string normalized(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  std::string trimmed(text.substr(first, last - first + 1));
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(trimmed);
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

}  // namespace

std::optional<std::string> matchedCloudRoot(std::string_view path, std::string_view home) {
  const std::string normalizedPath = normalized(path);
  const std::string normalizedHome = normalized(home);
  if (normalizedHome.empty()) return std::nullopt;
  for (std::string_view root : relativeCloudRoots) {
    const std::string candidate = normalized(normalizedHome + "/" + std::string(root));
    if (normalizedPath == candidate || normalizedPath.starts_with(candidate + "/")) {
      return std::string(root);
    }
  }
  return std::nullopt;
}

bool isLikelyCloudSyncPath(std::string_view path, std::string_view home) {
  return matchedCloudRoot(path, home).has_value();
}

}  // namespace kvn::CloudSyncDetector
