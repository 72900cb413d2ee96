/*
 * Turns a changed ratio into the badge's text and tone.
 */
#include "KavennaApp/SiteDifferences/SiteDiffBadge.hpp"

#include "KVNCaptureKit/Comparison/ImageDiff.hpp"

namespace kvn {

SiteDiffBadge SiteDiffBadge::forRatio(double changedRatio) {
  const double percent = changedRatio * 100;
  // Limits are tried from the highest down: 0.12 becomes 12, below 20 but at least 5, so orange.
  const Tone tone = percent >= redPercent      ? Tone::red
                    : percent >= orangePercent ? Tone::orange
                                               : Tone::secondary;
  return {.text = ImageDiff::percentText(changedRatio) + "%", .tone = tone};
}

}  // namespace kvn
