/*
 * Maps each smart folder case to its localized title, with the raw value as the last resort.
 */
#include "KavennaApp/Library/SmartFolderLabel.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::SmartFolderLabel {

std::string label(SmartFolder folder) {
  // There is no default branch, so a compiler that warns about unhandled enumerators can point out
  // a new case lacking a title.
  switch (folder.caseValue()) {
    case SmartFolder::Case::recent:
      return KVNLocalization::text("最近（3ヶ月）");
    case SmartFolder::Case::all:
      return KVNLocalization::text("すべて");
    case SmartFolder::Case::frequent:
      return KVNLocalization::text("よく撮るページ");
    case SmartFolder::Case::captureWaiting:
      return KVNLocalization::text("撮影待ち");
    case SmartFolder::Case::reminderSet:
      return KVNLocalization::text("リマインダーあり");
    case SmartFolder::Case::stale:
      return KVNLocalization::text("1年以上更新なし");
    case SmartFolder::Case::failed:
      return KVNLocalization::text("失敗");
  }
  // Reached only when the case matches none of those above; the raw value is returned without a
  // lookup.
  return std::string(folder.rawValue());
}

}  // namespace kvn::SmartFolderLabel
