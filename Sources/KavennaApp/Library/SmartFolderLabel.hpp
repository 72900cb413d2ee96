#pragma once

#include <string>

#include "KVNCore/Library/SmartFolder.hpp"

namespace kvn {

// The display names of the smart folders, in the display language.
namespace SmartFolderLabel {

// "最近（3ヶ月）", "すべて", "よく撮るページ", "撮影待ち", "リマインダーあり", "1年以上更新なし",
// "失敗", looked up.
std::string label(SmartFolder folder);

}  // namespace SmartFolderLabel

}  // namespace kvn
