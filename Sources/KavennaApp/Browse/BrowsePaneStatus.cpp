#include "KavennaApp/Browse/BrowsePaneStatus.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

std::string label(BrowsePaneStatus status) {
  switch (status) {
    case BrowsePaneStatus::notLoaded: return KVNLocalization::text("未読み込み");
    case BrowsePaneStatus::preparing: return KVNLocalization::text("準備中");
    case BrowsePaneStatus::ready: return KVNLocalization::text("準備完了");
    case BrowsePaneStatus::capturing: return KVNLocalization::text("撮影中");
    case BrowsePaneStatus::failed: return KVNLocalization::text("読み込み失敗");
  }
  return {};
}

}  // namespace kvn
