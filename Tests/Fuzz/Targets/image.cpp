// libFuzzer target: image bytes through the header reader, the page-image policy's inspection
// (from memory and from a file), the capture-image policy's inspection and the capture image
// decoder, which streams rows within the capture limits, streams the top rows of a reduced
// image, and builds whole bitmaps within small ones.

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNCaptureKit/Images/ImageByteSource.hpp"
#include "KVNCaptureKit/Images/ImageHeaderReader.hpp"
#include "KVNCaptureKit/Images/ImageResourcePolicy.hpp"

namespace {

using namespace kvn;

constexpr CaptureImageDecoder::Limits captureLimits{
    CaptureImageResourcePolicy::maximumPixelWidth, CaptureImageResourcePolicy::maximumPixelHeight,
    CaptureImageResourcePolicy::maximumPixelCount};
// Whole bitmaps are built only for small images, so one input costs at most 16 MB.
constexpr CaptureImageDecoder::Limits bitmapLimits{2048, 2048, 4'000'000};

// Checks the calls the decoder makes: one begin within the limits, then the rows in order, each
// as long as the image is wide. Nothing is kept.
class CheckingSink final : public CaptureImageDecoder::RowSink {
 public:
  bool begin(std::int64_t width, std::int64_t height) override {
    KVN_FUZZ_CHECK(!begun);
    KVN_FUZZ_CHECK(width >= 1 && width <= captureLimits.maximumWidth);
    KVN_FUZZ_CHECK(height >= 1 && height <= captureLimits.maximumHeight);
    KVN_FUZZ_CHECK(width * height <= captureLimits.maximumPixelCount);
    begun = true;
    this->width = width;
    this->height = height;
    return true;
  }
  bool row(std::int64_t y, const std::uint8_t* rgba) override {
    KVN_FUZZ_CHECK(begun && y == rows);
    // AddressSanitizer checks that the whole row is readable.
    checksum += rgba[0] + rgba[width * 4 - 1];
    ++rows;
    return true;
  }

  bool begun = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t rows = 0;
  unsigned checksum = 0;
};

// A sink that needs the top rows only, as the card thumbnails read captures.
class TopRowsSink final : public CaptureImageDecoder::RowSink {
 public:
  static constexpr std::int64_t needed = 8;
  bool begin(std::int64_t width, std::int64_t height) override {
    KVN_FUZZ_CHECK(!begun && width >= 1 && height >= 1);
    begun = true;
    this->width = width;
    this->height = height;
    return true;
  }
  std::int64_t rowsNeeded() const override { return needed; }
  bool row(std::int64_t y, const std::uint8_t* rgba) override {
    KVN_FUZZ_CHECK(begun && y == rows && y < needed);
    checksum += rgba[0] + rgba[width * 4 - 1];
    ++rows;
    return true;
  }
  void orientation(int value) override { KVN_FUZZ_CHECK(value >= 1 && value <= 8); }

  bool begun = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t rows = 0;
  unsigned checksum = 0;
};

// One file, rewritten for every input, through which the file-reading inspections see it.
const std::filesystem::path& scratchFile() {
  static const std::filesystem::path path = [] {
    auto pattern = (std::filesystem::temp_directory_path() / "kvn-fuzz-image-XXXXXX").string();
    const int fd = g_mkstemp(pattern.data());
    KVN_FUZZ_CHECK(fd >= 0);
    close(fd);
    std::atexit([] { g_unlink(scratchFile().c_str()); });
    return std::filesystem::path(pattern);
  }();
  return path;
}

void checkFrames(std::span<const std::uint8_t> bytes, std::string_view type,
                 std::int64_t maximumImageCount) {
  auto source = ImageByteSource::memory(bytes);
  const auto frames = ImageHeaderReader::readFrames(*source, type, maximumImageCount);
  if (!frames) return;
  KVN_FUZZ_CHECK(frames->imageCount >= 1);
  if (frames->sizes.empty()) {
    KVN_FUZZ_CHECK(frames->imageCount == maximumImageCount + 1);
  } else {
    KVN_FUZZ_CHECK(frames->imageCount <= maximumImageCount);
    KVN_FUZZ_CHECK(static_cast<std::int64_t>(frames->sizes.size()) == frames->imageCount);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  // The header reader, at the page policy's image maximum and at the smallest.
  std::string_view type;
  std::optional<ImageHeaderReader::FrameSize> firstSize;
  if (!bytes.empty()) {
    auto source = ImageByteSource::memory(bytes);
    type = ImageHeaderReader::typeIdentifier(*source);
    if (!type.empty()) {
      checkFrames(bytes, type, ImageResourcePolicy::maximumImageCount);
      checkFrames(bytes, type, 1);
      auto frames =
          ImageHeaderReader::readFrames(*source, type, ImageResourcePolicy::maximumImageCount);
      if (frames && !frames->sizes.empty()) firstSize = frames->sizes[0];
    }
  }

  // The page-image policy gives the same answer from memory and from a file.
  const auto fromMemory = ImageResourcePolicy::inspect(bytes);
  if (fromMemory) {
    KVN_FUZZ_CHECK(!type.empty());
    KVN_FUZZ_CHECK(ImageResourcePolicy::isSafeDimensions(fromMemory->pixelWidth,
                                                         fromMemory->pixelHeight));
    KVN_FUZZ_CHECK(fromMemory->imageCount >= 1 &&
                   fromMemory->imageCount <= ImageResourcePolicy::maximumImageCount);
    KVN_FUZZ_CHECK(firstSize && firstSize->width == fromMemory->pixelWidth &&
                   firstSize->height == fromMemory->pixelHeight);
  }
  const auto& path = scratchFile();
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    KVN_FUZZ_CHECK(file.good());
  }
  const auto fromFile =
      ImageResourcePolicy::inspect(path, ImageResourcePolicy::maximumStoredMetadataBytes);
  KVN_FUZZ_CHECK(fromFile == fromMemory);

  const auto capture = CaptureImageResourcePolicy::inspect(path);
  if (capture) {
    KVN_FUZZ_CHECK(capture->imageCount == 1);
    KVN_FUZZ_CHECK(CaptureImageResourcePolicy::isSafeDimensions(capture->pixelWidth,
                                                                capture->pixelHeight));
    KVN_FUZZ_CHECK(firstSize && firstSize->width == capture->pixelWidth &&
                   firstSize->height == capture->pixelHeight);
  }

  // The decoder streams rows within the capture limits; when the header reader also read the
  // file, both give the same size.
  CheckingSink sink;
  const bool decoded = CaptureImageDecoder::decodeRows(bytes, captureLimits, sink);
  if (decoded) {
    KVN_FUZZ_CHECK(sink.begun && sink.rows == sink.height);
    KVN_FUZZ_CHECK(type == ImageHeaderReader::TypeIdentifier::png ||
                   type == ImageHeaderReader::TypeIdentifier::jpeg);
    if (firstSize) {
      KVN_FUZZ_CHECK(firstSize->width == sink.width && firstSize->height == sink.height);
    }
  }

  // The top rows of an image shrunk by the JPEG decoder as far as 16 × 16 allows, within a
  // whole-image bound of 16 MB: never more rows than asked, never a larger size than the full
  // decoding gave.
  {
    CaptureImageDecoder::Limits limits = captureLimits;
    limits.maximumWholeImageBytes = 16'000'000;
    auto source = ImageByteSource::memory(bytes);
    TopRowsSink top;
    if (CaptureImageDecoder::decodeRows(*source, limits, top, {.minimumWidth = 16, .minimumHeight = 16})) {
      KVN_FUZZ_CHECK(top.begun && top.rows == std::min(top.height, TopRowsSink::needed));
      if (decoded) KVN_FUZZ_CHECK(top.width <= sink.width && top.height <= sink.height);
    }
  }

  // A whole bitmap within small limits: the same image as the rows above.
  const auto bitmap = CaptureImageDecoder::decode(bytes, bitmapLimits);
  if (bitmap) {
    KVN_FUZZ_CHECK(decoded);
    KVN_FUZZ_CHECK(bitmap->width() == sink.width && bitmap->height() == sink.height);
    KVN_FUZZ_CHECK(bitmap->width() <= bitmapLimits.maximumWidth &&
                   bitmap->height() <= bitmapLimits.maximumHeight);
  }
  return 0;
}
