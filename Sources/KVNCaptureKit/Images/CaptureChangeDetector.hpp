#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn {

// Answers whether a new capture looks different from the previous generation's image: both are
// redrawn 480 pixels wide and compared pixel by pixel with a tolerance; the result is the share
// of differing pixels. A coarse changed / nearly-unchanged signal, not a visual diff. Every
// failure (unreadable or refused file, undecodable bytes, cancellation) is an absent result,
// which the caller treats as "no comparison".
class CaptureChangeDetector {
 public:
  CaptureChangeDetector() = delete;

  // Both images are redrawn at this width, so the cost does not depend on the capture width.
  static constexpr std::int64_t comparisonWidth = 480;
  // The largest per-channel difference that still counts as equal; hides rendering noise.
  static constexpr int channelTolerance = 16;
  // A ratio at or above one per cent is "changed".
  static constexpr double nearlyUnchangedRatio = 0.01;
  // The most pixels a redrawn image may have: as many as the largest stored capture holds.
  // A very narrow, very tall image would otherwise be enlarged to an unbounded height.
  static constexpr std::int64_t maximumRedrawnPixelCount = 100'000'000;

  struct Result {
    bool changed = false;
    // The share of differing pixels, 0 to 1, rounded to three decimals.
    double ratio = 0;

    bool operator==(const Result&) const = default;
  };

  // Compares the encoded new capture (PNG or JPEG bytes) with the stored previous image file.
  // The file must pass CaptureImageResourcePolicy and is read without following a link and
  // with the policy's size limit before it is decoded. Synchronous, for a worker thread.
  static std::optional<Result> compare(std::span<const std::uint8_t> newImageData,
                                       const std::filesystem::path& previousImageURL,
                                       std::stop_token stopToken = {});

  // The same comparison on two decoded images.
  static std::optional<Result> compare(const Bitmap& newImage, const Bitmap& oldImage,
                                       std::stop_token stopToken = {});

  // An image redrawn 480 pixels wide and round(height × 480 ÷ width) high (halves away from
  // zero, at least 1), premultiplied RGBA. None for an empty image or a redraw above
  // `maximumRedrawnPixelCount`.
  static std::optional<Bitmap> downscaledRGBA(const Bitmap& image);

  // The comparison of two images already redrawn 480 pixels wide.
  static std::optional<Result> compareRedrawn(const Bitmap& newImage, const Bitmap& oldImage,
                                              std::stop_token stopToken = {});

  // The height an image of this size gets when redrawn, or none when it cannot be redrawn.
  static std::optional<std::int64_t> redrawnHeight(std::int64_t width, std::int64_t height);
};

}  // namespace kvn
