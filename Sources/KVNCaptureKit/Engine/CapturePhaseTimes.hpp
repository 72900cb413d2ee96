#pragma once

#include <cstdint>

namespace kvn {

// Where the time of one capture went, phase by phase, so that a benchmark can tell which part
// of the work beyond the prescribed waits costs what. Seconds of steady-clock time. The main
// thread's phases are spans it waited for or worked through; the tile worker's phases overlap
// the main thread's waits and count that worker's own time. The pipeline fills one record per
// capture (CapturePipeline::lastPhaseTimes); nothing is logged while a capture runs.
struct CapturePhaseTimes {
  // The hidden web view made or a prepared one taken, the network guard installed and the page
  // loaded (URL road).
  double setupSeconds = 0;
  // The page brought to rest and its lazy content revealed before the tiles (both roads):
  // animations ended or held, the reveal scroll down the page, the wait for its images.
  double revealSeconds = 0;
  // Page scripts, from the call to its result on the main thread.
  double scriptSeconds = 0;
  std::int64_t scriptCalls = 0;
  // Web-engine snapshots, from the call to the pixels on the main thread; a snapshot cut into
  // several rectangles counts once for each.
  double snapshotSeconds = 0;
  std::int64_t snapshotCalls = 0;
  // Tile worker: snapshot pixels turned into the capture's pixel format (and reduced to the
  // output width when the view renders more sharply).
  double conversionSeconds = 0;
  // Tile worker: the kept part of each tile drawn into the page image.
  double stitchSeconds = 0;
  // Main thread: waits for the tile worker (before the next snapshot and at the stitch's end).
  double tileWaitSeconds = 0;
  // The page image scaled down to the output width, when it was wider.
  double downsampleSeconds = 0;
  // The PNG encoding, from its start to its result on the main thread.
  double encodeSeconds = 0;

  bool operator==(const CapturePhaseTimes&) const = default;
};

}  // namespace kvn
