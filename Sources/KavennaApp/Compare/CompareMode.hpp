#pragma once

#include <array>
#include <string>

namespace kvn {

// How the compare window shows its two generations.
enum class CompareMode { onionSkin, swipe, sideBySide, difference };

// The modes in the order the mode picker offers them.
inline constexpr std::array<CompareMode, 4> allCompareModes{
    CompareMode::onionSkin, CompareMode::swipe, CompareMode::sideBySide, CompareMode::difference};

// The mode's label in the display language: "オニオンスキン", "スワイプ", "並べる", "差分".
std::string compareModeLabel(CompareMode mode);

}  // namespace kvn
