#include "KVNCaptureKit/Video/GIFExporter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "KVNCaptureKit/Images/PNGQuantizer.hpp"
#include "KVNCaptureKit/Video/GIFWriter.hpp"
#include "KVNCaptureKit/Video/VideoFrameReader.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"

namespace kvn {

namespace {

using GIFError = GIFExporter::GIFError;

void throwIfCancelled(const GIFExporter::CancellationCheck& isCancelled) {
  if (isCancelled && isCancelled()) throw CancellationError();
}

// One frame reduced to at most 256 colours: a median-cut palette of its own pixels and
// Floyd–Steinberg dithered indices. None when the quantizer gives up (only on cancellation).
struct IndexedFrame {
  PNGQuantizer::Palette palette;
  std::vector<std::uint8_t> indices;
};

std::optional<IndexedFrame> quantize(const std::vector<std::uint8_t>& rgba, std::int64_t width,
                                     std::int64_t height,
                                     const GIFExporter::CancellationCheck& isCancelled) {
  const PNGQuantizer::RGBABuffer buffer(rgba.data(), width, height);
  PNGQuantizer::Palette palette =
      PNGQuantizer::medianCut(PNGQuantizer::samplePixels(buffer, width * height), isCancelled);
  if (palette.empty()) return std::nullopt;
  const auto nearest = PNGQuantizer::makeNearestLookup(palette, isCancelled);
  if (!nearest) return std::nullopt;
  const auto exact = PNGQuantizer::makeExactPaletteLookup(palette);
  auto indices =
      PNGQuantizer::ditheredIndices(buffer, width, height, palette, *nearest, exact, isCancelled);
  if (!indices) return std::nullopt;
  return IndexedFrame{.palette = std::move(palette), .indices = std::move(*indices)};
}

// The smallest rectangle holding every pixel of `frame` that differs from `reference` by more
// than `changeThreshold` in a channel; none when no pixel does.
std::optional<GIFWriter::Region> changedRegion(const std::vector<std::uint8_t>& frame,
                                               const std::vector<std::uint8_t>& reference,
                                               std::int64_t width, std::int64_t height) {
  // Decoded H.264 repeats a still picture with at most this much noise; below it a pixel keeps
  // what the GIF shows already, and because the comparison is against the pixels last written,
  // small changes cannot add up unseen.
  constexpr int changeThreshold = 2;
  std::int64_t left = width, right = -1, top = height, bottom = -1;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* a = frame.data() + y * width * 4;
    const std::uint8_t* b = reference.data() + y * width * 4;
    std::int64_t first = -1, last = -1;
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint8_t* p = a + x * 4;
      const std::uint8_t* q = b + x * 4;
      if (std::abs(p[0] - q[0]) > changeThreshold || std::abs(p[1] - q[1]) > changeThreshold ||
          std::abs(p[2] - q[2]) > changeThreshold) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return std::nullopt;
  return GIFWriter::Region{.x = left, .y = top, .width = right - left + 1, .height = bottom - top + 1};
}

// The pixels of `region` of a frame `width` pixels wide, rows packed.
std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& frame, std::int64_t width,
                              const GIFWriter::Region& region) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(region.width * region.height * 4));
  for (std::int64_t y = 0; y < region.height; ++y)
    std::copy_n(frame.begin() + ((region.y + y) * width + region.x) * 4, region.width * 4,
                pixels.begin() + y * region.width * 4);
  return pixels;
}

// Copies the pixels of `region` from `frame` into `reference`.
void paste(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& reference,
           std::int64_t width, const GIFWriter::Region& region) {
  for (std::int64_t y = region.y; y < region.y + region.height; ++y)
    std::copy_n(frame.begin() + (y * width + region.x) * 4, region.width * 4,
                reference.begin() + (y * width + region.x) * 4);
}

}  // namespace

GIFExporter::GIFError::GIFError(Case value)
    : std::runtime_error(value == Case::invalidVideo ? "invalidVideo" : "writeFailed"),
      case_(value) {}

std::string GIFExporter::GIFError::description() const {
  return case_ == Case::invalidVideo ? KVNLocalization::text("動画を読み込めませんでした。")
                                     : KVNLocalization::text("GIF の書き出しに失敗しました。");
}

std::int64_t GIFExporter::frameCount(double durationSeconds, std::int64_t fps) {
  const double raw = durationSeconds * static_cast<double>(fps);
  if (!std::isfinite(raw) || raw < 1 || raw > static_cast<double>(maxFrames))
    throw GIFError(GIFError::Case::invalidVideo);
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(raw));
}

GIFExporter::FrameSize GIFExporter::frameSize(std::int64_t videoWidth, std::int64_t videoHeight,
                                              std::int64_t targetWidth) {
  const double scale =
      std::min(static_cast<double>(targetWidth) / static_cast<double>(videoWidth), 1.0);
  return {.width = std::max<std::int64_t>(1, std::llround(static_cast<double>(videoWidth) * scale)),
          .height =
              std::max<std::int64_t>(1, std::llround(static_cast<double>(videoHeight) * scale))};
}

int GIFExporter::delayCentiseconds(std::int64_t frameIndex, std::int64_t fps) {
  const auto roundedEnd = [fps](std::int64_t frames) { return (frames * 100 + fps / 2) / fps; };
  return static_cast<int>(roundedEnd(frameIndex + 1) - roundedEnd(frameIndex));
}

void GIFExporter::exportGIF(const std::filesystem::path& mp4Path, double durationSeconds,
                            int destinationDescriptor, std::int64_t targetWidth,
                            std::int64_t fps, bool loop, const Progress& progress,
                            const CancellationCheck& isCancelled) {
  throwIfCancelled(isCancelled);
  if (!std::isfinite(durationSeconds) || durationSeconds <= 0 ||
      durationSeconds > maximumDurationSeconds || fps < 1 || fps > maximumFPS ||
      targetWidth < 1 || targetWidth > maximumWidth)
    throw GIFError(GIFError::Case::invalidVideo);
  const std::int64_t frames = frameCount(durationSeconds, fps);

  const auto reader = VideoFrameReader::open(mp4Path);
  if (!reader) throw GIFError(GIFError::Case::invalidVideo);
  const FrameSize size = frameSize(reader->width(), reader->height(), targetWidth);
  // Both sides are at most 2160 and the frames at most 300, so the product cannot overflow.
  if (size.width > maximumWidth || size.height > maximumHeight ||
      size.width * size.height * frames * 4 > maximumWorkingBytes)
    throw GIFError(GIFError::Case::invalidVideo);

  if (progress) progress(0, frames);
  throwIfCancelled(isCancelled);
  auto upcoming = reader->decodeNextFrame();
  if (!upcoming) throw GIFError(GIFError::Case::invalidVideo);

  try {
    GIFWriter writer(destinationDescriptor, size.width, size.height, loop);
    std::vector<std::uint8_t> rgba;
    // The source pixels as the GIF last drew them; a frame draws only the rectangle that
    // changed since, and a frame without a change is one transparent pixel.
    std::vector<std::uint8_t> drawn;
    for (std::int64_t i = 0; i < frames; ++i) {
      throwIfCancelled(isCancelled);
      // Takes every frame shown at or before i ÷ fps; the first decodable frame also stands in
      // for the times before it.
      bool advanced = false;
      while (upcoming && (upcoming->isAtOrBefore(i, fps) || !reader->hasCurrentFrame())) {
        reader->keepLastFrame();
        upcoming = reader->decodeNextFrame();
        advanced = true;
      }
      const int delay = delayCentiseconds(i, fps);
      std::optional<GIFWriter::Region> region;
      if (advanced) {
        if (!reader->pixels(size.width, size.height, rgba))
          throw GIFError(GIFError::Case::invalidVideo);
        region = drawn.empty()
                     ? GIFWriter::Region{.x = 0, .y = 0, .width = size.width, .height = size.height}
                     : changedRegion(rgba, drawn, size.width, size.height);
      }
      if (region) {
        const bool whole = region->width == size.width && region->height == size.height;
        const auto indexed = whole ? quantize(rgba, size.width, size.height, isCancelled)
                                   : quantize(cut(rgba, size.width, *region), region->width,
                                              region->height, isCancelled);
        throwIfCancelled(isCancelled);
        if (!indexed) throw GIFError(GIFError::Case::writeFailed);
        writer.addFrame(indexed->indices, indexed->palette, delay, *region);
        if (drawn.empty()) drawn = rgba;
        else paste(rgba, drawn, size.width, *region);
      } else {
        writer.addUnchangedFrame(delay);
      }
      if (progress) progress(i + 1, frames);
    }
    throwIfCancelled(isCancelled);
    writer.finish();
  } catch (const std::system_error&) {
    throw GIFError(GIFError::Case::writeFailed);
  }
}

}  // namespace kvn
