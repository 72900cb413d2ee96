#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kvn {

// The panels an export asks for its destination with. The application shows the desktop's own
// (FileChooserExportPanels); tests answer with a path of their choosing, or with none, without
// any dialog. An answer comes once, on the main thread, possibly before the call returns.
class ExportPanels {
 public:
  // None when the user cancelled or chose nothing.
  using Answer = std::function<void(const std::optional<std::filesystem::path>&)>;

  // A panel that asks for a new file's name and place.
  struct SaveRequest {
    // What to choose, shown as the panel's title.
    std::string message;
    // The name proposed in the panel.
    std::string proposedName;
    // The only kind of file offered: its name in the panel and its media type.
    std::string filterName;
    std::string mimeType;
    // The folder the panel opens in; empty: the panel's own choice.
    std::filesystem::path startFolder;
  };

  // A panel that asks for a folder, which it may create.
  struct FolderRequest {
    std::string message;
    std::string acceptLabel;
    // The folder the panel opens in; empty: the panel's own choice.
    std::filesystem::path startFolder;
  };

  virtual ~ExportPanels() = default;
  virtual void chooseSaveFile(const SaveRequest& request, Answer answer) = 0;
  virtual void chooseFolder(const FolderRequest& request, Answer answer) = 0;
};

}  // namespace kvn
