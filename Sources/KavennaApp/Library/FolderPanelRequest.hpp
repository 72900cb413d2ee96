#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kvn {

// A folder-choosing panel the view model asks for: the application shows it and hands the
// chosen folder back through `chosen`, or none when the user cancels.
struct FolderPanelRequest {
  // The panel's accept button.
  std::string acceptLabel;
  // What to choose, shown as the panel's title.
  std::string message;
  // Whether the panel offers to make a new folder.
  bool canCreateFolders = false;
  std::function<void(const std::optional<std::filesystem::path>&)> chosen;
};

}  // namespace kvn
