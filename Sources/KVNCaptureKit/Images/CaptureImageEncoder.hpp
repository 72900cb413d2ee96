#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/PNGQuantizer.hpp"
#include "KVNCaptureKit/Images/PNGStreamWriter.hpp"
#include "KVNCore/Records/CaptureFormat.hpp"

namespace kvn {

// Turns a finished capture image into the PNG bytes the library stores. The lossless PNG is
// always made (by PNGStreamWriter, on several threads); in the light save mode a palette PNG is
// made as well and kept when it is smaller. Also the down-scaling the capture roads apply before
// encoding, and the entry point that runs the encoding on a worker thread. Nothing here throws
// or logs: every failure, cancellation included, is an absent result.
class CaptureImageEncoder {
 public:
  CaptureImageEncoder() = delete;

  struct EncodedImage {
    // The complete PNG file.
    std::vector<std::uint8_t> data;
    CaptureFormat format = CaptureFormat::png;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;

    bool operator==(const EncodedImage&) const = default;
  };

  // The PNG row filters the lossless writer may try: one fixed filter, or the per-row choice
  // among all five that libpng makes.
  using PNGFilters = PNGRowFilter::Choice;
  // The zlib strategies that suit image data.
  using CompressionStrategy = DeflateBlockCompressor::Strategy;

  // The zlib level (0 to 9), row filters and strategy, and the writer's threads and block size.
  using LosslessSettings = PNGStreamWriter::Settings;

  // The settings of every lossless encoding, chosen by measuring capture-like pages (see the
  // definition for the figures).
  static const LosslessSettings losslessSettings;

  // Makes the palette PNG of a bitmap at a quality; the palette branch of `encode` calls it.
  using PaletteEncoder = std::function<std::optional<std::vector<std::uint8_t>>(
      const Bitmap&, PNGQuantizer::Quality, std::stop_token)>;

  // The encoding itself: the lossless PNG, then, with a quality (the palette quality of the
  // light save mode; none for lossless only), the palette PNG when it is strictly shorter.
  // Synchronous, any thread. None for an empty bitmap, when the writer fails, or when
  // `stopToken` is triggered before or after the lossless step; a cancellation noticed by the
  // quantizer only drops the palette attempt.
  static std::optional<EncodedImage> encode(const Bitmap& image,
                                            std::optional<PNGQuantizer::Quality> quantization,
                                            std::stop_token stopToken = {},
                                            const PaletteEncoder& paletteEncoder = {});

  // The steps of `encode` after the lossless one, for a lossless PNG of `image` made elsewhere
  // (by a PNGStreamWriter with `losslessSettings`, fed while the capture ran): none when
  // `stopToken` is triggered or either is empty, else the lossless PNG or, with a quality, the
  // palette PNG when it is strictly shorter.
  static std::optional<EncodedImage> encodeWithLossless(
      std::vector<std::uint8_t> losslessPNG, const Bitmap& image,
      std::optional<PNGQuantizer::Quality> quantization, std::stop_token stopToken = {},
      const PaletteEncoder& paletteEncoder = {});

  // The lossless step: 8-bit RGB when every pixel is opaque (the usual capture), else RGBA.
  // None for an empty image, a side above 2^31 - 1, a writer failure or when `stopToken` is
  // triggered before or during the encoding.
  static std::optional<std::vector<std::uint8_t>> encodePNG(
      const Bitmap& image, std::stop_token stopToken = {},
      const LosslessSettings& settings = losslessSettings);

  // Encodes with `quantization` on a new detached worker thread. Entered on the main thread:
  // when `stopToken` is already triggered the result is none at once and the image is not read;
  // otherwise the worker encodes, watching `stopToken`. The image is shared, not copied.
  static std::future<std::optional<EncodedImage>> encodeOffMain(
      std::shared_ptr<const Bitmap> image, std::optional<PNGQuantizer::Quality> quantization,
      std::stop_token stopToken = {});

  // The same, handing the result to `completion` on the thread-default GLib main context of the
  // calling thread (the application's main loop), exactly once.
  static void encodeOffMain(std::shared_ptr<const Bitmap> image,
                            std::optional<PNGQuantizer::Quality> quantization,
                            std::stop_token stopToken,
                            std::function<void(std::optional<EncodedImage>)> completion);

  // The image scaled down to `pixelWidth`: the same object when it is not wider than that,
  // else a new opaque image pixelWidth × round(height × pixelWidth ÷ width) (halves away from
  // zero, at least 1) drawn with an area filter; transparency is flattened onto black. None for
  // a missing or empty image or a width below 1.
  static std::shared_ptr<const Bitmap> downsampled(std::shared_ptr<const Bitmap> image,
                                                   std::int64_t pixelWidth);
};

}  // namespace kvn
