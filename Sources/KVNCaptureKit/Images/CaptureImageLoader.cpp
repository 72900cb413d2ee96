/*
 * Produces reduced bitmaps from image files. Each load opens one byte source, has a resource
 * policy check its header, and passes that same open source to decodeThumbnail, so the bytes
 * decoded come from the file that was checked. PNG and JPEG go to the row decoder and other types
 * through GdkPixbuf, but both paths push rows into a ThumbnailSink. The sink must learn the
 * orientation before begin, begin must succeed before a row arrives, and finish comes last.
 * Refusals and exceptions alike end as an empty optional at the public functions.
 */
#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "KVNCaptureKit/Images/BitmapResampler.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNCaptureKit/Images/ImageByteSource.hpp"
#include "KVNCaptureKit/Images/ImageHeaderReader.hpp"
#include "KVNCaptureKit/Images/ImageOrientation.hpp"
#include "KVNCaptureKit/Images/ImageResourcePolicy.hpp"
#include "KVNPlatform/Images/PixbufImageDecoder.hpp"

namespace kvn::CaptureImageLoader {

namespace {

using Size = PixelSize;

// Used for page images only. One dimension bound serves both sides here, whereas stored captures
// have separate bounds for width and height.
constexpr CaptureImageDecoder::Limits pageImageLimits{
    .maximumWidth = ImageResourcePolicy::maximumDimension,
    .maximumHeight = ImageResourcePolicy::maximumDimension,
    .maximumPixelCount = ImageResourcePolicy::maximumPixelCount,
    .maximumWholeImageBytes = maximumWholeImageBytes,
};

// Pieces in which a file goes to a GdkPixbuf loader.
constexpr std::int64_t pixbufWriteBytes = 64 * 1024;

// The size of an image of `size` whose long edge is brought down to `longEdgeLimit` (never up).
Size thumbnailSize(Size size, std::int64_t longEdgeLimit) {
  const std::int64_t longEdge = std::max(size.width, size.height);
  if (longEdge <= longEdgeLimit) return size;
  // Scales the side that is not pinned to the limit. For 1,280 × 40,000 at limit 3,000 the width
  // is 1,280 × 3,000 ÷ 40,000 = 96. The floor of 1 matters for slivers: 2 × 10,000 at limit 1,000
  // gives 0.2, which would round to an empty bitmap.
  const auto shortEdge = [&](std::int64_t side) {
    const double scaled = static_cast<double>(side) * static_cast<double>(longEdgeLimit) /
                          static_cast<double>(longEdge);
    return std::max<std::int64_t>(1, std::llround(scaled));
  };
  // The long edge is set to the limit itself, so rounding cannot push it off by one. A square
  // takes this branch and gets the limit on both sides.
  if (size.width >= size.height) return {longEdgeLimit, shortEdge(size.height)};
  return {shortEdge(size.width), longEdgeLimit};
}

// Premultiplied colour (what the area average gives) back to straight colour.
void unpremultiply(Bitmap& bitmap) {
  std::uint8_t* p = bitmap.data();
  const std::size_t count = bitmap.byteCount() / 4;
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    const unsigned alpha = p[3];
    // At full alpha premultiplied and straight colour are equal, so opaque pixels need no work.
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) {
      // Adding half of alpha rounds the division to nearest: colour 64 at alpha 128 gives (16,320
      // + 64) ÷ 128 = 128. A colour above its alpha would pass 255, as 129 at alpha 128 gives 257,
      // so the result is clamped before it is narrowed to a byte. Zero alpha is handled apart to
      // avoid dividing by zero.
      p[c] = alpha == 0
                 ? 0
                 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + alpha / 2) / alpha));
    }
  }
}

// Averages the decoded rows by area into the thumbnail as they arrive. With a kept height, only
// the top rows of the upright thumbnail are made, and the decoder is told how many source rows
// reach them, as long as the upright image's top is the stored image's top.
class ThumbnailSink final : public CaptureImageDecoder::RowSink {
 public:
  ThumbnailSink(Size target, std::optional<std::int64_t> keptHeight)
      : target_(target), keptHeight_(keptHeight) {}

  void orientation(int exifOrientation) override { orientation_ = exifOrientation; }

  // Relies on the orientation being set already. If turning or flipping moves the stored top row
  // elsewhere, the wanted rows are not the first ones decoded, so the full target height is made
  // and finish does the crop. With a target of 640 × 1,200 and 400 kept rows, the resampler makes
  // 400 rows in the first case and 1,200 in the second.
  bool begin(std::int64_t width, std::int64_t height) override {
    std::int64_t kept = target_.height;
    if (keptHeight_ && ImageOrientation::keepsTopRow(orientation_)) {
      kept = std::min(kept, *keptHeight_);
    }
    resampler_ = BitmapResampler::makeTop(
        width, height, target_.width, target_.height, kept,
        CaptureImageResourcePolicy::maximumPixelCount * Bitmap::bytesPerPixel);
    return resampler_.has_value();
  }

  // Reads the resampler that begin creates, so it is valid only after begin has returned true.
  std::int64_t rowsNeeded() const override { return resampler_->sourceRowsNeeded(); }

  // The row index is ignored, so rows must arrive in order from the top without gaps.
  bool row(std::int64_t, const std::uint8_t* rgba) override {
    resampler_->addRow(rgba);
    return true;
  }

  // The order matters. The kept height counts rows of the upright image, so turning comes before
  // cropping, and colour is converted last so that cropped rows cost nothing.
  Bitmap finish() {
    Bitmap bitmap = ImageOrientation::upright(resampler_->finish(), orientation_);
    if (keptHeight_) bitmap.cropToHeight(*keptHeight_);
    unpremultiply(bitmap);
    return bitmap;
  }

 private:
  Size target_;
  std::optional<std::int64_t> keptHeight_;
  // 1 is the EXIF value for an image stored upright. It stays in force when no orientation is
  // reported, as on the GdkPixbuf path.
  int orientation_ = 1;
  std::optional<BitmapResampler> resampler_;
};

// The GdkPixbuf loader of a type that the capture kit's decoder does not read.
std::string_view pixbufLoaderName(std::string_view type) {
  namespace Type = ImageHeaderReader::TypeIdentifier;
  if (type == Type::gif) return "gif";
  if (type == Type::tiff) return "tiff";
  if (type == Type::bmp) return "bmp";
  if (type == Type::ico) return "ico";
  if (type == Type::webp) return "webp";
  if (type == Type::heic || type == Type::heif) return "heif";
  if (type == Type::avif) return "avif";
  // An empty name makes decodeThroughPixbuf give up before it reads any pixel data.
  return {};
}

// Decodes a format GdkPixbuf reads: the whole file goes to the loader in pieces, and the
// decoded image's rows to the sink; the thumbnail size follows the decoded size (an icon file's
// loader picks its own entry).
std::optional<Bitmap> decodeThroughPixbuf(ImageByteSource& source, std::string_view type,
                                          std::int64_t longEdgeLimit,
                                          std::optional<std::int64_t> keptHeight,
                                          const CaptureImageDecoder::Limits& limits,
                                          const std::stop_token& stopToken) {
  const std::string_view loaderName = pixbufLoaderName(type);
  if (loaderName.empty()) return std::nullopt;
  PixbufImageDecoder decoder(loaderName, limits.maximumPixelCount);
  std::vector<std::uint8_t> piece;
  // A stop request is noticed between pieces. The last piece is cut to what remains: a file of
  // 150,000 bytes goes in as 65,536, 65,536 and 18,928.
  for (std::int64_t offset = 0; offset < source.size(); offset += pixbufWriteBytes) {
    if (stopToken.stop_requested()) return std::nullopt;
    piece.resize(static_cast<std::size_t>(std::min(pixbufWriteBytes, source.size() - offset)));
    if (!source.read(offset, piece) || !decoder.write(piece)) return std::nullopt;
  }
  // Created inside the size callback, because the target depends on the size the loader reports.
  // It is therefore touched only by the row callback and after decoding has succeeded.
  std::optional<ThumbnailSink> sink;
  const bool decoded = decoder.finish(
      [&](std::int64_t width, std::int64_t height) {
        if (width > limits.maximumWidth || height > limits.maximumHeight) return false;
        sink.emplace(thumbnailSize({width, height}, longEdgeLimit), keptHeight);
        return sink->begin(width, height);
      },
      [&](const std::uint8_t* rgba) { return !stopToken.stop_requested() && sink->row(0, rgba); });
  if (!decoded) return std::nullopt;
  return sink->finish();
}

// The thumbnail of an opened file that passed its policy, of size `imageSize` by its header.
std::optional<Bitmap> decodeThumbnail(ImageByteSource& source, Size imageSize,
                                      std::int64_t longEdgeLimit,
                                      std::optional<std::int64_t> keptHeight,
                                      const CaptureImageDecoder::Limits& limits,
                                      const std::stop_token& stopToken) {
  const std::string_view type = ImageHeaderReader::typeIdentifier(source);
  // HEIC and HEIF captures take this branch too, since the capture policy admits them. The
  // header's size is not passed on, because that path works from the decoded size.
  if (type != ImageHeaderReader::TypeIdentifier::png &&
      type != ImageHeaderReader::TypeIdentifier::jpeg) {
    return decodeThroughPixbuf(source, type, longEdgeLimit, keptHeight, limits, stopToken);
  }
  const Size target = thumbnailSize(imageSize, longEdgeLimit);
  ThumbnailSink sink(target, keptHeight);
  // The decoder may shrink a JPEG while decoding, but not below the target, as the sink could then
  // only reach its size by enlarging.
  const CaptureImageDecoder::Reduction reduction{.minimumWidth = target.width,
                                                 .minimumHeight = target.height};
  if (!CaptureImageDecoder::decodeRows(source, limits, sink, reduction, stopToken)) {
    return std::nullopt;
  }
  return sink.finish();
}

// A stored capture image opened and checked: the open source and the size its header gives.
struct CheckedFile {
  // Owns the open file, so the CheckedFile must outlive the decode that reads from it.
  std::unique_ptr<ImageByteSource> source;
  Size size;
};

std::optional<CheckedFile> openCapture(const std::filesystem::path& path) {
  auto source = ImageByteSource::openFile(path, CaptureImageResourcePolicy::maximumFileBytes);
  if (!source) return std::nullopt;
  const auto descriptor = CaptureImageResourcePolicy::inspect(*source);
  if (!descriptor) return std::nullopt;
  return CheckedFile{std::move(source), {descriptor->pixelWidth, descriptor->pixelHeight}};
}

// The long-edge limit of loadWidthConstrained.
std::int64_t widthConstrainedLimit(Size size, std::int64_t maxPixelWidth,
                                   std::int64_t absoluteMaxLongEdge) {
  // The width must not be zero, which the capture policy ensures by refusing sizes below 1.
  // Capping the scale at 1 prevents enlargement. A 1,280 × 40,000 image at width 640 has scale 0.5
  // and a long edge of 20,000, which a cap of 3,000 then lowers.
  const double scale =
      std::min(static_cast<double>(maxPixelWidth) / static_cast<double>(size.width), 1.0);
  const double target = static_cast<double>(std::max(size.width, size.height)) * scale;
  // The floor is applied last, so a width or cap of zero or less still yields a limit of 1 and
  // thus a single pixel.
  return std::max<std::int64_t>(1,
                                std::min<std::int64_t>(std::llround(target), absoluteMaxLongEdge));
}

std::optional<Bitmap> loadCapture(const std::filesystem::path& path, std::int64_t maxPixelWidth,
                                  std::optional<std::int64_t> keptHeight,
                                  std::int64_t absoluteMaxLongEdge,
                                  const std::stop_token& stopToken) {
  auto file = openCapture(path);
  if (!file) return std::nullopt;
  // The limit comes from the full image and not from the kept height, so a card crop has the same
  // scale as the uncropped thumbnail.
  const std::int64_t limit = widthConstrainedLimit(file->size, maxPixelWidth, absoluteMaxLongEdge);
  return decodeThumbnail(*file->source, file->size, limit, keptHeight, captureLimits, stopToken);
}

}  // namespace

PixelSize widthConstrainedSize(PixelSize size, std::int64_t maxPixelWidth,
                               std::int64_t absoluteMaxLongEdge) {
  // Uses the same two steps as the load itself, so the predicted size follows any change to the
  // rounding.
  return thumbnailSize(size, widthConstrainedLimit(size, maxPixelWidth, absoluteMaxLongEdge));
}

std::optional<Bitmap> loadWidthConstrained(const std::filesystem::path& path,
                                           std::int64_t maxPixelWidth,
                                           std::int64_t absoluteMaxLongEdge,
                                           std::stop_token stopToken) try {
  return loadCapture(path, maxPixelWidth, std::nullopt, absoluteMaxLongEdge, stopToken);
} catch (...) {
  return std::nullopt;
}

std::optional<Bitmap> loadCardThumbnail(const std::filesystem::path& path,
                                        std::int64_t maxPixelWidth, std::int64_t maxPixelHeight,
                                        std::int64_t absoluteMaxLongEdge,
                                        std::stop_token stopToken) try {
  // A crop of no rows cannot be made; the whole thumbnail stands in for it.
  const auto keptHeight = maxPixelHeight >= 1 ? std::optional(maxPixelHeight) : std::nullopt;
  // A 1,280 × 2,400 capture at width 640 with 400 rows kept is scaled towards 640 × 1,200 and
  // comes back as 640 × 400.
  return loadCapture(path, maxPixelWidth, keptHeight, absoluteMaxLongEdge, stopToken);
} catch (...) {
  return std::nullopt;
}

std::optional<Bitmap> loadDownsampled(const std::filesystem::path& path, std::int64_t maxPixelSize,
                                      std::stop_token stopToken) try {
  // This limit skips widthConstrainedLimit and its floor of 1, so a size below 1 has to be refused
  // here.
  if (maxPixelSize < 1) return std::nullopt;
  auto file = openCapture(path);
  if (!file) return std::nullopt;
  return decodeThumbnail(*file->source, file->size, maxPixelSize, std::nullopt, captureLimits,
                         stopToken);
} catch (...) {
  return std::nullopt;
}

std::optional<MetadataImage> loadMetadataThumbnail(const std::filesystem::path& path,
                                                   std::int64_t maxPixelSize,
                                                   std::int64_t maximumSourceBytes,
                                                   std::stop_token stopToken) try {
  if (maxPixelSize < 1 || maximumSourceBytes < 0) return std::nullopt;
  auto source = ImageByteSource::openFile(path, maximumSourceBytes);
  if (!source) return std::nullopt;
  const auto descriptor = ImageResourcePolicy::inspect(*source);
  if (!descriptor) return std::nullopt;
  // Page images use their own policy and limits, and the requested size bounds the long edge
  // directly.
  auto image = decodeThumbnail(*source, {descriptor->pixelWidth, descriptor->pixelHeight},
                               maxPixelSize, std::nullopt, pageImageLimits, stopToken);
  if (!image) return std::nullopt;
  // The source size is the one read from the header, so callers learn the original dimensions even
  // though the bitmap is smaller.
  return MetadataImage{.image = std::move(*image),
                       .sourcePixelWidth = descriptor->pixelWidth,
                       .sourcePixelHeight = descriptor->pixelHeight};
} catch (...) {
  return std::nullopt;
}

}  // namespace kvn::CaptureImageLoader
