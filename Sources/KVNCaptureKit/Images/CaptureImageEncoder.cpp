#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"

#include <glib.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "KVNCaptureKit/Images/BitmapResampler.hpp"

namespace kvn {

// Chosen with kvn-capture-images on a capture-like page of 1280 × 20,000 pixels: the smallest
// file of every zlib level, row filter and strategy was 7.78 MB (level 9, per-row filter choice,
// Z_FILTERED, 3.3 s); level 4 with the same filters and strategy writes 8.05 MB (+3.6 %) in
// about 1.0 s, the fastest within 5 % of that. Levels 1 to 3 are faster but 16 % and more larger.
// (Those times are libpng's, on one thread. PNGStreamWriter writes 8.03 MB with the same settings,
// in about 0.75 s on one thread and a fraction of that on all.)
const CaptureImageEncoder::LosslessSettings CaptureImageEncoder::losslessSettings{
    4, CaptureImageEncoder::PNGFilters::adaptive, CaptureImageEncoder::CompressionStrategy::filtered};

namespace {

bool isOpaque(const Bitmap& image) {
  const std::uint8_t* pixels = image.data();
  const std::size_t count = image.byteCount();
  std::uint8_t all = 0xFF;
  for (std::size_t i = 3; i < count; i += 4) all &= pixels[i];
  return all == 0xFF;
}

std::optional<std::vector<std::uint8_t>> quantizerPalette(const Bitmap& image,
                                                          PNGQuantizer::Quality quality,
                                                          std::stop_token stopToken) {
  return PNGQuantizer::quantizedPNG(image, quality,
                                    [&stopToken] { return stopToken.stop_requested(); });
}

}  // namespace

std::optional<CaptureImageEncoder::EncodedImage> CaptureImageEncoder::encode(
    const Bitmap& image, std::optional<PNGQuantizer::Quality> quantization,
    std::stop_token stopToken, const PaletteEncoder& paletteEncoder) {
  if (stopToken.stop_requested() || image.isEmpty()) return std::nullopt;
  auto lossless = encodePNG(image, stopToken);
  if (!lossless) return std::nullopt;
  return encodeWithLossless(std::move(*lossless), image, quantization, std::move(stopToken),
                            paletteEncoder);
}

std::optional<CaptureImageEncoder::EncodedImage> CaptureImageEncoder::encodeWithLossless(
    std::vector<std::uint8_t> losslessPNG, const Bitmap& image,
    std::optional<PNGQuantizer::Quality> quantization, std::stop_token stopToken,
    const PaletteEncoder& paletteEncoder) {
  if (stopToken.stop_requested() || losslessPNG.empty() || image.isEmpty()) return std::nullopt;
  EncodedImage result{std::move(losslessPNG), CaptureFormat::png, image.width(), image.height()};
  if (!quantization) return result;
  std::optional<std::vector<std::uint8_t>> palette;
  try {
    palette = paletteEncoder ? paletteEncoder(image, *quantization, stopToken)
                             : quantizerPalette(image, *quantization, stopToken);
  } catch (...) {
    // A palette attempt that runs out of memory is a refusal like any other.
  }
  if (palette && palette->size() < result.data.size()) result.data = std::move(*palette);
  return result;
}

std::optional<std::vector<std::uint8_t>> CaptureImageEncoder::encodePNG(
    const Bitmap& image, std::stop_token stopToken, const LosslessSettings& settings) {
  if (image.isEmpty() || image.width() > PNGStreamWriter::maximumSide ||
      image.height() > PNGStreamWriter::maximumSide) {
    return std::nullopt;
  }
  if (stopToken.stop_requested()) return std::nullopt;
  using PixelFormat = PNGStreamWriter::PixelFormat;
  const auto pixelFormat = isOpaque(image) ? PixelFormat::opaqueRGBA : PixelFormat::rgba;
  try {
    PNGStreamWriter writer({.width = image.width(), .pixelFormat = pixelFormat, .palette = {}},
                           settings, std::move(stopToken));
    if (!writer.appendRows(image, 0, image.height())) return std::nullopt;
    return writer.finish();
  } catch (...) {
    // Only the writer's own small allocation can throw; out of memory is a failure like any other.
    return std::nullopt;
  }
}

std::future<std::optional<CaptureImageEncoder::EncodedImage>> CaptureImageEncoder::encodeOffMain(
    std::shared_ptr<const Bitmap> image, std::optional<PNGQuantizer::Quality> quantization,
    std::stop_token stopToken) {
  std::promise<std::optional<EncodedImage>> promise;
  auto future = promise.get_future();
  if (stopToken.stop_requested() || !image || image->isEmpty()) {
    promise.set_value(std::nullopt);
    return future;
  }
  std::thread([image = std::move(image), quantization, stopToken,
               promise = std::move(promise)]() mutable {
    try {
      promise.set_value(encode(*image, quantization, stopToken));
    } catch (...) {
      promise.set_value(std::nullopt);
    }
  }).detach();
  return future;
}

void CaptureImageEncoder::encodeOffMain(
    std::shared_ptr<const Bitmap> image, std::optional<PNGQuantizer::Quality> quantization,
    std::stop_token stopToken, std::function<void(std::optional<EncodedImage>)> completion) {
  struct Delivery {
    std::function<void(std::optional<EncodedImage>)> completion;
    std::optional<EncodedImage> result;
  };
  // The result always arrives through an idle source of the caller's context, never inside
  // this call, so the caller's code after the call runs before the completion in every case.
  GMainContext* context = g_main_context_ref_thread_default();
  auto deliver = [context](std::unique_ptr<Delivery> delivery) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Delivery*>(data);
          d->completion(std::move(d->result));
          return G_SOURCE_REMOVE;
        },
        delivery.release(), [](gpointer data) { delete static_cast<Delivery*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
    g_main_context_unref(context);
  };
  auto delivery = std::make_unique<Delivery>(Delivery{std::move(completion), std::nullopt});
  if (stopToken.stop_requested() || !image || image->isEmpty()) {
    deliver(std::move(delivery));
    return;
  }
  std::thread([image = std::move(image), quantization, stopToken, deliver,
               delivery = std::move(delivery)]() mutable {
    try {
      delivery->result = encode(*image, quantization, stopToken);
    } catch (...) {
      delivery->result = std::nullopt;
    }
    deliver(std::move(delivery));
  }).detach();
}

std::shared_ptr<const Bitmap> CaptureImageEncoder::downsampled(std::shared_ptr<const Bitmap> image,
                                                               std::int64_t pixelWidth) {
  if (!image || image->isEmpty() || pixelWidth < 1) return nullptr;
  if (image->width() <= pixelWidth) return image;
  const double exactHeight = static_cast<double>(image->height()) *
                             static_cast<double>(pixelWidth) / static_cast<double>(image->width());
  const auto height = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(exactHeight)));
  // The result is smaller than the source, whose size bounds it.
  auto result = BitmapResampler::resampled(*image, pixelWidth, height,
                                           static_cast<std::int64_t>(image->byteCount()));
  if (!result) return nullptr;
  // Premultiplied colour is the colour over black; the result has no transparency.
  std::uint8_t* pixels = result->data();
  for (std::size_t i = 3; i < result->byteCount(); i += 4) pixels[i] = 0xFF;
  return std::make_shared<const Bitmap>(std::move(*result));
}

}  // namespace kvn
