#include "KVNCaptureKit/Images/BitmapResampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvn {

namespace {

// The target cells that source cell `index` overlaps, on an axis of `sourceCount` cells drawn
// onto `targetCount` cells, with the share of each target cell that it covers. Both axes are
// scaled to a common length (sourceCount × targetCount), where a source cell is `targetCount`
// long and a target cell `sourceCount` long, so the overlaps are exact integers.
template <typename Visit>
void forEachOverlap(std::int64_t index, std::int64_t sourceCount, std::int64_t targetCount,
                    Visit visit) {
  const std::int64_t start = index * targetCount;
  const std::int64_t end = start + targetCount;
  const std::int64_t firstTarget = start / sourceCount;
  const std::int64_t lastTarget = (end - 1) / sourceCount;
  for (std::int64_t t = firstTarget; t <= lastTarget; ++t) {
    const std::int64_t overlap =
        std::min(end, (t + 1) * sourceCount) - std::max(start, t * sourceCount);
    visit(t, static_cast<float>(static_cast<double>(overlap) / static_cast<double>(sourceCount)));
  }
}

using Byte4 = std::uint8_t __attribute__((vector_size(4)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// The four channels of one pixel as floats; the row loops handle a whole pixel per operation.
template <typename Float4>
Float4 loadPixel(const std::uint8_t* p) {
#if defined(__SSE2__)
  // Widening the bytes in registers is several times faster than four scalar conversions.
  std::int32_t word;
  std::memcpy(&word, p, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide =
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  return reinterpret_cast<Float4>(_mm_cvtepi32_ps(wide));
#else
  Byte4 bytes;
  std::memcpy(&bytes, p, 4);
  return __builtin_convertvector(bytes, Float4);
#endif
}

// Rounded to nearest; the weights of every target pixel add up to 1, so only rounding noise can
// carry a sum past 255.
template <typename Float4>
void storePixel(std::uint8_t* p, Float4 value) {
  const Float4 rounded = value + 0.5f;
  const Float4 limited = rounded > 255.0f ? Float4{} + 255.0f : rounded;
  const Byte4 bytes = __builtin_convertvector(__builtin_convertvector(limited, Int4), Byte4);
  std::memcpy(p, &bytes, 4);
}

}  // namespace

std::optional<BitmapResampler> BitmapResampler::make(std::int64_t sourceWidth,
                                                     std::int64_t sourceHeight,
                                                     std::int64_t targetWidth,
                                                     std::int64_t targetHeight,
                                                     std::int64_t maximumTargetBytes) {
  return makeTop(sourceWidth, sourceHeight, targetWidth, targetHeight, targetHeight,
                 maximumTargetBytes);
}

std::optional<BitmapResampler> BitmapResampler::makeTop(std::int64_t sourceWidth,
                                                        std::int64_t sourceHeight,
                                                        std::int64_t targetWidth,
                                                        std::int64_t targetHeight,
                                                        std::int64_t keptHeight,
                                                        std::int64_t maximumTargetBytes) {
  if (sourceWidth <= 0 || sourceHeight <= 0) return std::nullopt;
  if (keptHeight < 1 || keptHeight > targetHeight) return std::nullopt;
  // The overlap arithmetic multiplies a source and a target size; both stay far below 2^31.
  constexpr std::int64_t largestSide = 0x7FFFFFFF;
  if (sourceWidth > largestSide || sourceHeight > largestSide || targetWidth > largestSide ||
      targetHeight > largestSide) {
    return std::nullopt;
  }
  auto target = Bitmap::make(targetWidth, keptHeight, maximumTargetBytes);
  if (!target) return std::nullopt;
  return BitmapResampler(sourceWidth, sourceHeight, targetHeight, keptHeight, std::move(*target),
                         {});
}

std::optional<BitmapResampler> BitmapResampler::makeStreaming(std::int64_t sourceWidth,
                                                              std::int64_t sourceHeight,
                                                              std::int64_t targetWidth,
                                                              std::int64_t targetHeight,
                                                              std::int64_t keptHeight,
                                                              RowConsumer consumer) {
  if (!consumer) return std::nullopt;
  // The checks of makeTop, on a target of one row.
  auto probe = makeTop(sourceWidth, sourceHeight, targetWidth, targetHeight, 1,
                       targetWidth * Bitmap::bytesPerPixel);
  if (!probe || keptHeight < 1 || keptHeight > targetHeight) return std::nullopt;
  return BitmapResampler(sourceWidth, sourceHeight, targetHeight, keptHeight,
                         std::move(probe->target_), std::move(consumer));
}

BitmapResampler::BitmapResampler(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                 std::int64_t targetHeight, std::int64_t keptHeight,
                                 Bitmap target, RowConsumer consumer)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      targetHeight_(targetHeight),
      keptHeight_(keptHeight),
      target_(std::move(target)),
      consumer_(std::move(consumer)) {
  // Each target column's weights over the source columns it covers; source columns come in
  // ascending order, so each target column's weights are appended in order.
  const std::int64_t targetWidth = target_.width();
  std::vector<std::vector<float>> columnWeights(static_cast<std::size_t>(targetWidth));
  firstColumns_.assign(static_cast<std::size_t>(targetWidth), -1);
  for (std::int64_t x = 0; x < sourceWidth_; ++x) {
    forEachOverlap(x, sourceWidth_, targetWidth, [&](std::int64_t t, float weight) {
      const auto column = static_cast<std::size_t>(t);
      if (firstColumns_[column] < 0) firstColumns_[column] = x;
      columnWeights[column].push_back(weight);
    });
  }
  for (const auto& column : columnWeights) {
    weightCounts_.push_back(static_cast<std::int32_t>(column.size()));
    weights_.insert(weights_.end(), column.begin(), column.end());
  }
  premultiplied_.resize(static_cast<std::size_t>(sourceWidth_ * 4));
}

std::int64_t BitmapResampler::sourceRowsNeeded() const {
  // Source row r covers [r × targetHeight, (r + 1) × targetHeight) on the common axis and
  // the kept rows [0, keptHeight × sourceHeight), so the rows below that bound, rounded up.
  const std::int64_t reach = keptHeight_ * sourceHeight_;
  return (reach + targetHeight_ - 1) / targetHeight_;
}

void BitmapResampler::addRow(const std::uint8_t* rgba) {
  if (nextSourceRow_ >= sourceRowsNeeded()) return;
  const std::size_t count = static_cast<std::size_t>(sourceWidth_);
  // Colour is averaged premultiplied; an opaque row (the usual case) needs no conversion.
  std::uint8_t alphas = 0xFF;
  for (std::size_t i = 0; i < count; ++i) alphas &= rgba[4 * i + 3];
  const std::uint8_t* source = rgba;
  if (alphas != 0xFF) {
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned alpha = rgba[4 * i + 3];
      for (int c = 0; c < 3; ++c) {
        premultiplied_[4 * i + c] =
            static_cast<std::uint8_t>((rgba[4 * i + c] * alpha + 127) / 255);
      }
      premultiplied_[4 * i + 3] = static_cast<std::uint8_t>(alpha);
    }
    source = premultiplied_.data();
  }
  const std::int64_t row = nextSourceRow_++;
  forEachOverlap(row, sourceHeight_, targetHeight_, [&](std::int64_t y, float weight) {
    if (y >= keptHeight_) return;
    // Rows above the first one this source row touches are complete.
    while (!pending_.empty() && pending_.front().y < y) {
      completeRow(pending_.front());
      pending_.pop_front();
    }
    if (pending_.empty() || pending_.back().y < y) {
      pending_.push_back({y, std::vector<Float4>(count, Float4{})});
    }
    PendingRow* target = &pending_.back();
    for (auto& candidate : pending_) {
      if (candidate.y == y) target = &candidate;
    }
    Float4* sums = target->sums.data();
    for (std::size_t i = 0; i < count; ++i) sums[i] += weight * loadPixel<Float4>(source + 4 * i);
  });
}

void BitmapResampler::completeRow(PendingRow& row) {
  std::uint8_t* out = consumer_ ? target_.row(0) : target_.row(row.y);
  const Float4* sums = row.sums.data();
  const float* weight = weights_.data();
  for (std::size_t x = 0; x < firstColumns_.size(); ++x) {
    const Float4* column = sums + firstColumns_[x];
    Float4 total{};
    for (std::int32_t k = 0; k < weightCounts_[x]; ++k) total += *weight++ * column[k];
    storePixel(out + 4 * x, total);
  }
  if (consumer_) consumer_(row.y, out);
}

Bitmap BitmapResampler::finish() {
  while (!pending_.empty()) {
    completeRow(pending_.front());
    pending_.pop_front();
  }
  if (consumer_) return Bitmap();
  return std::move(target_);
}

std::optional<Bitmap> BitmapResampler::resampled(const Bitmap& source, std::int64_t targetWidth,
                                                 std::int64_t targetHeight,
                                                 std::int64_t maximumTargetBytes) {
  auto resampler = make(source.width(), source.height(), targetWidth, targetHeight,
                        maximumTargetBytes);
  if (!resampler) return std::nullopt;
  for (std::int64_t y = 0; y < source.height(); ++y) resampler->addRow(source.row(y));
  return resampler->finish();
}

}  // namespace kvn
