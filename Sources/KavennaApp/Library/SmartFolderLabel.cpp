#include "KavennaApp/Library/SmartFolderLabel.hpp"

namespace kvn::SmartFolderLabel {

std::string label(SmartFolder folder) { return std::string(folder.rawValue()); }

}  // namespace kvn::SmartFolderLabel
