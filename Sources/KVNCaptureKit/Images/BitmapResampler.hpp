#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn {

// Redraws an image at another size with an area (box) filter: every target pixel is the
// coverage-weighted mean of the source pixels under it, computed on premultiplied colour so that
// transparent pixels do not bleed their colour. Shrinking averages whole areas (no aliasing of
// thin text lines); enlarging repeats pixels with blended edges.
//
// The source is fed one row at a time, top to bottom, so a decoder can stream into it: only a
// few rows of sums at the source width live besides the target bitmap.
class BitmapResampler {
 public:
  // A resampler from a sourceWidth × sourceHeight image to targetWidth × targetHeight, or none
  // when a size is not positive or the target would take more than `maximumTargetBytes`.
  static std::optional<BitmapResampler> make(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                             std::int64_t targetWidth, std::int64_t targetHeight,
                                             std::int64_t maximumTargetBytes);

  // The same, but only the top `keptHeight` rows of the target are made (1 to targetHeight):
  // the target bitmap has that height, and source rows below those that reach it are ignored.
  static std::optional<BitmapResampler> makeTop(std::int64_t sourceWidth,
                                                std::int64_t sourceHeight,
                                                std::int64_t targetWidth,
                                                std::int64_t targetHeight,
                                                std::int64_t keptHeight,
                                                std::int64_t maximumTargetBytes);

  // Receives one finished target row: targetWidth × 4 bytes of premultiplied RGBA, valid during
  // the call only.
  using RowConsumer = std::function<void(std::int64_t y, const std::uint8_t* premultipliedRGBA)>;

  // Like makeTop, but every kept target row goes to `consumer` as soon as it is finished, top to
  // bottom, instead of into a target bitmap: only one target row is held, so a caller that
  // combines the rows with others as they come never holds the whole target. finish() then
  // hands the last rows over and gives an empty bitmap.
  static std::optional<BitmapResampler> makeStreaming(std::int64_t sourceWidth,
                                                      std::int64_t sourceHeight,
                                                      std::int64_t targetWidth,
                                                      std::int64_t targetHeight,
                                                      std::int64_t keptHeight,
                                                      RowConsumer consumer);

  // The number of source rows, from the top, that reach the kept target rows; a decoder may
  // stop after them.
  std::int64_t sourceRowsNeeded() const;

  // Adds the next source row: sourceWidth × 4 bytes of straight RGBA.
  void addRow(const std::uint8_t* rgba);

  // The target after every source row it needs was added: RGBA with premultiplied alpha.
  Bitmap finish();

  // The whole bitmap redrawn at the target size, or none as for make().
  static std::optional<Bitmap> resampled(const Bitmap& source, std::int64_t targetWidth,
                                         std::int64_t targetHeight, std::int64_t maximumTargetBytes);

 private:
  // Four floats, one per channel of a pixel, added and multiplied at once.
  using Float4 = float __attribute__((vector_size(16)));

  struct PendingRow {
    std::int64_t y;
    std::vector<Float4> sums;  // one per source column: premultiplied channel sums
  };

  BitmapResampler(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t targetHeight,
                  std::int64_t keptHeight, Bitmap target, RowConsumer consumer);

  void completeRow(PendingRow& row);

  std::int64_t sourceWidth_;
  std::int64_t sourceHeight_;
  // The height of the whole target; `target_` holds its top rows.
  std::int64_t targetHeight_;
  // The target rows that are made, from the top.
  std::int64_t keptHeight_;
  // The kept target rows, or the one row that a consumer is handed.
  Bitmap target_;
  RowConsumer consumer_;
  // Target column x takes weightCounts_[x] source columns from firstColumns_[x] on, with the
  // weights stored one after the other in weights_.
  std::vector<std::int64_t> firstColumns_;
  std::vector<std::int32_t> weightCounts_;
  std::vector<float> weights_;
  std::deque<PendingRow> pending_;
  std::vector<std::uint8_t> premultiplied_;
  std::int64_t nextSourceRow_ = 0;
};

}  // namespace kvn
