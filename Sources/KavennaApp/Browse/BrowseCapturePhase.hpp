#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// The progress of a capture in the browse-and-capture window: none running (idle), some widths
// being captured, or the results being saved.
class BrowseCapturePhase {
 public:
  enum class Kind { idle, capturing, saving };

  static BrowseCapturePhase idle() { return BrowseCapturePhase(Kind::idle, {}, 0, 0); }
  static BrowseCapturePhase saving() { return BrowseCapturePhase(Kind::saving, {}, 0, 0); }
  // `active`: the widths being captured now, in order; `completed` of `total` widths are done.
  static BrowseCapturePhase capturing(std::vector<ResponsiveWidth> active, std::int64_t completed,
                                      std::int64_t total) {
    return BrowseCapturePhase(Kind::capturing, std::move(active), completed, total);
  }

  Kind kind() const { return kind_; }
  // Empty and 0 unless capturing.
  const std::vector<ResponsiveWidth>& active() const { return active_; }
  std::int64_t completed() const { return completed_; }
  std::int64_t total() const { return total_; }

  // Capturing with `width` among the active widths.
  bool isCapturing(ResponsiveWidth width) const;

  // The line the window shows: empty when idle, "画像とメタ情報を保存中…" when saving, and
  // "撮影中 1/3（タブレット・スマホ）" while capturing, with the active widths' labels.
  std::string message() const;

  // Same kind, and while capturing the same active widths in the same order and equal counts.
  bool operator==(const BrowseCapturePhase&) const = default;

 private:
  BrowseCapturePhase(Kind kind, std::vector<ResponsiveWidth> active, std::int64_t completed,
                     std::int64_t total)
      : kind_(kind), active_(std::move(active)), completed_(completed), total_(total) {}

  Kind kind_;
  std::vector<ResponsiveWidth> active_;
  std::int64_t completed_;
  std::int64_t total_;
};

}  // namespace kvn
