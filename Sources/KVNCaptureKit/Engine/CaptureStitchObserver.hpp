#pragma once

#include <cstdint>
#include <functional>

#include "KVNCaptureKit/Engine/CapturePhaseTimes.hpp"
#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn {

// What a stitch tells its caller while it runs, besides its result.
struct CaptureStitchObserver {
  // Rows [firstRow, endRow) of the page image became final: no later tile draws into them, and
  // the image the stitch returns holds them unchanged at the same place in memory. Called on the
  // main thread, in order and without gaps, as soon as the tile worker has drawn the tile that
  // completed them; the last call ends at the returned image's height. Rows above the band that
  // the next tile may still overlap are final at once; without a repeating top band a tile may
  // overlap the one before by all but a point, so rows then become final one tile later. Meant
  // for an encoder that compresses rows while the next tiles are captured: it may read the final
  // rows from any thread while the stitch goes on (the tile worker writes only later rows), until
  // the returned image is released. Once the stitch is failing no further call is made; its
  // error tells the consumer to drop what it made of the rows reported before.
  std::function<void(const Bitmap& image, std::int64_t firstRow, std::int64_t endRow)> rowsFinal;
  // The stitch ends without an image after it reported rows: their memory is released as soon
  // as this returns, so the consumer must have stopped reading them by then. Called once, on
  // the main thread; never when the stitch returns its image.
  std::function<void()> rowsWithdrawn;
  // Receives the tile worker's conversion and drawing times and the main thread's waits for it.
  // Main thread only; may be null.
  CapturePhaseTimes* phaseTimes = nullptr;
};

}  // namespace kvn
