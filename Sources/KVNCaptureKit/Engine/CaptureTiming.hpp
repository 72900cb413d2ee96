#pragma once

#include <cstdint>

namespace kvn {

// The delays and limits that both capture roads hand to the stitching, probing and reveal code,
// in seconds unless noted. The defaults are the values both roads use; tests pass zeros to run
// without waiting.
struct CaptureTiming {
  // Wait after the animation-off script, so that running transitions come to rest.
  double settleSeconds = 1.5;
  // Wait after each reveal scroll step, long enough for lazy content to start loading.
  double revealStepDelaySeconds = 0.4;
  // Most reveal scroll steps; bounds the reveal on endlessly growing pages.
  std::int64_t maxRevealSteps = 50;
  // Wait for all images after the reveal scroll.
  double imageLoadTimeoutSeconds = 5.0;
  // Poll interval of that wait.
  double imagePollIntervalSeconds = 0.5;
  // Wait after scrolling back to the top (reveal end, probe end).
  double scrollResetSettleSeconds = 0.25;
  // Wait after the opacity fix script.
  double opacityFixSettleSeconds = 0.1;
  // Wait after sizing the hidden web view, so that the page lays itself out again.
  double resizeSettleSeconds = 0.3;
  // Wait after injecting the capture style.
  double styleSettleSeconds = 0.05;
  // Wait after each tile scroll when tiles do not overlap: the page has to repaint all of it.
  double tileScrollSettleSeconds = 0.25;
  // Wait after each tile scroll when tiles overlap: the scroll distance is shorter.
  double overlapTileScrollSettleSeconds = 0.08;
  // Wait after each probe scroll.
  double probeScrollSettleSeconds = 0.18;
  // Wait for the visible images of each tile.
  double tileImageWaitSeconds = 0.8;
  // Wait just before each tile snapshot.
  double tileSnapshotDelaySeconds = 0.05;
  // A flag that no step reads; kept so that the record has its full shape.
  bool reservedFlag = true;

  bool operator==(const CaptureTiming&) const = default;
};

}  // namespace kvn
