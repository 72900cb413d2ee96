/*
 * Answers whether a width is being captured and builds the progress line from the phase's kind,
 * counts and active widths.
 */
#include "KavennaApp/Browse/BrowseCapturePhase.hpp"

#include <algorithm>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

bool BrowseCapturePhase::isCapturing(ResponsiveWidth width) const {
  return kind_ == Kind::capturing &&
         std::find(active_.begin(), active_.end(), width) != active_.end();
}

std::string BrowseCapturePhase::message() const {
  switch (kind_) {
    case Kind::idle: return {};
    case Kind::saving: return KVNLocalization::text("画像とメタ情報を保存中…");
    case Kind::capturing: break;
  }
  std::string labels;
  const std::string separator = KVNLocalization::text("・");
  for (const ResponsiveWidth& width : active_) {
    // Only a label that follows another gets a separator, so a single active width shows its label
    // alone.
    if (!labels.empty()) labels += separator;
    labels += width.label();
  }
  return KVNLocalization::text("撮影中 %lld/%lld（%@）", {completed_, total_, labels});
}

}  // namespace kvn
