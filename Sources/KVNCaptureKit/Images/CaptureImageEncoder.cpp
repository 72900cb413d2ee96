#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"

// libpng reports errors by a long jump back to a setjmp point. The functions below that set one
// hold only plain values; the output buffer and the bitmap belong to their caller.
#include <png.h>
#include <zlib.h>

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
const CaptureImageEncoder::LosslessSettings CaptureImageEncoder::losslessSettings{
    4, CaptureImageEncoder::PNGFilters::adaptive, CaptureImageEncoder::CompressionStrategy::filtered};

namespace {

// IDAT chunks of 256 KiB keep the chunk overhead of a 100-megapixel capture negligible.
constexpr std::size_t pngOutputChunkBytes = 256 * 1024;

struct PNGWriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PNGWriteStructs() { png_destroy_write_struct(&png, &info); }
};

void failPNG(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignorePNGWarning(png_structp, png_const_charp) {}

void appendPNGBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* output = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    output->insert(output->end(), data, data + length);
  } catch (...) {
    failed = true;
  }
  // The jump is taken only after the exception is gone.
  if (failed) png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

int filterMask(CaptureImageEncoder::PNGFilters filters) {
  using Filters = CaptureImageEncoder::PNGFilters;
  switch (filters) {
    case Filters::none: return PNG_FILTER_NONE;
    case Filters::sub: return PNG_FILTER_SUB;
    case Filters::up: return PNG_FILTER_UP;
    case Filters::average: return PNG_FILTER_AVG;
    case Filters::paeth: return PNG_FILTER_PAETH;
    case Filters::adaptive: return PNG_ALL_FILTERS;
  }
  return PNG_ALL_FILTERS;
}

int zlibStrategy(CaptureImageEncoder::CompressionStrategy strategy) {
  using Strategy = CaptureImageEncoder::CompressionStrategy;
  switch (strategy) {
    case Strategy::standard: return Z_DEFAULT_STRATEGY;
    case Strategy::filtered: return Z_FILTERED;
    case Strategy::runLength: return Z_RLE;
    case Strategy::huffmanOnly: return Z_HUFFMAN_ONLY;
  }
  return Z_DEFAULT_STRATEGY;
}

bool isOpaque(const Bitmap& image) {
  const std::uint8_t* pixels = image.data();
  const std::size_t count = image.byteCount();
  std::uint8_t all = 0xFF;
  for (std::size_t i = 3; i < count; i += 4) all &= pixels[i];
  return all == 0xFF;
}

bool writePNGHeader(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
                    bool opaque, const CaptureImageEncoder::LosslessSettings* settings) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, settings->compressionLevel);
  png_set_compression_strategy(png, zlibStrategy(settings->strategy));
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filterMask(settings->filters));
  png_set_compression_buffer_size(png, pngOutputChunkBytes);
  png_write_info(png, info);
  // The bitmap's rows keep their alpha byte; for an opaque image libpng drops it.
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  return true;
}

bool writePNGRows(png_structp png, const Bitmap* image, const std::stop_token* stopToken) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (std::int64_t y = 0; y < image->height(); ++y) {
    // Polled every 256 rows: a cancelled encoding gives none anyway, so it may as well stop.
    if ((y & 0xFF) == 0 && stopToken->stop_requested()) return false;
    png_write_row(png, image->row(y));
  }
  png_write_end(png, nullptr);
  return true;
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
  if (!lossless || stopToken.stop_requested()) return std::nullopt;
  EncodedImage result{std::move(*lossless), CaptureFormat::png, image.width(), image.height()};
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
  // The format limits both sides to 2^31 - 1.
  if (image.isEmpty() || image.width() > 0x7FFFFFFF || image.height() > 0x7FFFFFFF) {
    return std::nullopt;
  }
  if (stopToken.stop_requested()) return std::nullopt;
  PNGWriteStructs structs;
  structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failPNG, ignorePNGWarning);
  if (!structs.png) return std::nullopt;
  structs.info = png_create_info_struct(structs.png);
  if (!structs.info) return std::nullopt;
  std::vector<std::uint8_t> output;
  try {
    // A capture usually compresses to well under a tenth of its raw size.
    output.reserve(image.byteCount() / 10 + 1024);
  } catch (...) {
    return std::nullopt;
  }
  png_set_write_fn(structs.png, &output, appendPNGBytes, flushNothing);
  const bool opaque = isOpaque(image);
  if (!writePNGHeader(structs.png, structs.info, static_cast<png_uint_32>(image.width()),
                      static_cast<png_uint_32>(image.height()), opaque, &settings) ||
      !writePNGRows(structs.png, &image, &stopToken)) {
    return std::nullopt;
  }
  output.shrink_to_fit();
  return output;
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
