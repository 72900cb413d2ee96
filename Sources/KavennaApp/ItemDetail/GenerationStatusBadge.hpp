#pragma once

#include <optional>
#include <string>

#include <gtkmm/box.h>

#include "KVNCore/Records/CaptureStatus.hpp"
#include "KVNCore/Records/FailureReason.hpp"

namespace kvn {

// The small label that tells how a capture went: "成功", "撮影待ち", "失敗: <reason>" or
// "不明な状態", each with its symbol and colour; a failure explains itself in a tooltip. Shown in
// every row of the generation list and for the item's latest capture in the pane's header.
struct GenerationStatusBadge {
  enum class Tone { success, orange, red, secondary };

  // Already looked up in the display language.
  std::string text;
  const char* iconName = nullptr;
  Tone tone = Tone::secondary;
  std::optional<std::string> tooltip;

  static GenerationStatusBadge of(const CaptureStatus& status,
                                  const std::optional<FailureReason>& reason);

  // The badge as a widget in the caption font, owned by the container it is put in. Main thread
  // only.
  Gtk::Box& makeWidget() const;
};

}  // namespace kvn
