#pragma once

#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "KVNCore/Records/CaptureStatus.hpp"
#include "KVNCore/Records/FailureReason.hpp"

namespace kvn {

// The state of a capture as a small coloured label with a symbol: "成功" in the success colour,
// "撮影待ち" in orange, "失敗: " with the reason's title in red (its advice as the tooltip),
// and "不明な状態" for a state this version does not know. Main thread only.
class CaptureStatusBadge : public Gtk::Box {
 public:
  CaptureStatusBadge();

  // Shows the state `status` failed for `reason`.
  void show(const CaptureStatus& status, const std::optional<FailureReason>& reason);

  // The texts shown, for tests.
  std::string shownText() const { return text_.get_text(); }
  std::string tooltip() const;

 private:
  Gtk::Image symbol_;
  Gtk::Label text_;
};

}  // namespace kvn
