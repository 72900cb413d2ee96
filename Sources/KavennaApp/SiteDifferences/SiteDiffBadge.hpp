#pragma once

#include <string>

namespace kvn {

// The change badge of a row: the changed ratio as a percentage with one decimal, coloured by
// how much changed.
struct SiteDiffBadge {
  enum class Tone { secondary, orange, red };

  // A change of at least this many percent is drawn red, one of at least `orangePercent`
  // orange; the colour is chosen on the exact percentage, before it is rounded for the text.
  static constexpr double redPercent = 20;
  static constexpr double orangePercent = 5;

  // "12.3%".
  std::string text;
  Tone tone = Tone::secondary;

  static SiteDiffBadge forRatio(double changedRatio);
};

}  // namespace kvn
