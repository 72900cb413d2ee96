#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"

// libpng and libjpeg report errors by a long jump back to a setjmp point. Each function below
// that sets one holds only plain values, so no C++ object is skipped by the jump; the buffers it
// fills and the objects it calls into are owned by its caller.
#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace kvn::CaptureImageDecoder {

namespace {

// Ancillary chunks (colour profiles, compressed text) are kept to 8 MiB each once inflated, so
// a small file cannot expand into a huge allocation before the first pixel.
constexpr png_alloc_size_t maximumPNGChunkBytes = 8 * 1024 * 1024;
// Hundreds of text or unknown chunks serve no capture image; libpng stops storing them here.
constexpr png_uint_32 maximumPNGAncillaryChunks = 256;

bool withinLimits(std::int64_t width, std::int64_t height, const Limits& limits) {
  return width >= 1 && height >= 1 && width <= limits.maximumWidth &&
         height <= limits.maximumHeight && width <= limits.maximumPixelCount / height;
}

png_uint_32 clampedLimit(std::int64_t limit) {
  return static_cast<png_uint_32>(std::clamp<std::int64_t>(limit, 1, 0x7FFFFFFF));
}

// ---- PNG ----------------------------------------------------------------------------------

struct PNGInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

void readPNGBytes(png_structp png, png_bytep out, std::size_t length) {
  auto* input = static_cast<PNGInput*>(png_get_io_ptr(png));
  if (length > input->size - input->position) png_error(png, "truncated");
  std::memcpy(out, input->data + input->position, length);
  input->position += length;
}

void failPNG(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignorePNGWarning(png_structp, png_const_charp) {}

struct PNGReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PNGReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct PNGHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int passes = 1;
};

// Reads the header and sets up the conversion of every colour type and depth to 8-bit RGBA.
bool readPNGHeader(png_structp png, png_infop info, const Limits* limits, PNGHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, clampedLimit(limits->maximumWidth), clampedLimit(limits->maximumHeight));
  png_set_chunk_malloc_max(png, maximumPNGChunkBytes);
  png_set_chunk_cache_max(png, maximumPNGAncillaryChunks);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!withinLimits(width, height, *limits)) return false;
  const int colorType = png_get_color_type(png, info);
  png_set_expand(png);
  if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  header->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) return false;
  header->width = width;
  header->height = height;
  return true;
}

bool readPNGRows(png_structp png, png_uint_32 height, png_bytep row, RowSink* sink,
                 const std::stop_token* stopToken) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (png_uint_32 y = 0; y < height; ++y) {
    if (stopToken->stop_requested()) return false;
    png_read_row(png, row, nullptr);
    if (!sink->row(y, row)) return false;
  }
  return true;
}

bool readPNGImage(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

bool decodePNG(std::span<const std::uint8_t> data, const Limits& limits, RowSink& sink,
               std::stop_token stopToken) {
  PNGReadStructs structs;
  structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failPNG, ignorePNGWarning);
  if (!structs.png) return false;
  structs.info = png_create_info_struct(structs.png);
  if (!structs.info) return false;
  PNGInput input{data.data(), data.size(), 0};
  png_set_read_fn(structs.png, &input, readPNGBytes);
  PNGHeader header;
  if (!readPNGHeader(structs.png, structs.info, &limits, &header)) return false;
  if (!sink.begin(header.width, header.height)) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(header.width) * 4;
  if (header.passes == 1) {
    std::vector<std::uint8_t> row(rowBytes);
    return readPNGRows(structs.png, header.height, row.data(), &sink, &stopToken);
  }
  // An interlaced image fills its rows over seven passes, so it is decoded whole first.
  std::vector<std::uint8_t> pixels(rowBytes * header.height);
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = pixels.data() + rowBytes * y;
  if (stopToken.stop_requested() || !readPNGImage(structs.png, rows.data())) return false;
  for (png_uint_32 y = 0; y < header.height; ++y) {
    if (stopToken.stop_requested() || !sink.row(y, rows[y])) return false;
  }
  return true;
}

// ---- JPEG ---------------------------------------------------------------------------------

struct JPEGError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void failJPEG(j_common_ptr info) { std::longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1); }
void ignoreJPEGMessage(j_common_ptr, int) {}

struct JPEGDecompress {
  jpeg_decompress_struct info{};
  JPEGError error{};
  bool created = false;
  ~JPEGDecompress() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

bool readJPEGHeader(JPEGDecompress* jpeg, const std::uint8_t* data, std::size_t size,
                    const Limits* limits) {
  if (setjmp(jpeg->error.jump)) return false;
  jpeg_create_decompress(&jpeg->info);
  jpeg->created = true;
  jpeg_mem_src(&jpeg->info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&jpeg->info, TRUE) != JPEG_HEADER_OK) return false;
  if (!withinLimits(jpeg->info.image_width, jpeg->info.image_height, *limits)) return false;
  jpeg->info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&jpeg->info);
  return jpeg->info.output_components == 4;
}

bool readJPEGRows(JPEGDecompress* jpeg, JSAMPROW row, RowSink* sink,
                  const std::stop_token* stopToken) {
  if (setjmp(jpeg->error.jump)) return false;
  while (jpeg->info.output_scanline < jpeg->info.output_height) {
    if (stopToken->stop_requested()) return false;
    const auto y = static_cast<std::int64_t>(jpeg->info.output_scanline);
    if (jpeg_read_scanlines(&jpeg->info, &row, 1) != 1) return false;
    if (!sink->row(y, row)) return false;
  }
  return true;
}

bool decodeJPEG(std::span<const std::uint8_t> data, const Limits& limits, RowSink& sink,
                std::stop_token stopToken) {
  if (data.size() > std::numeric_limits<unsigned long>::max()) return false;
  auto jpeg = std::make_unique<JPEGDecompress>();
  jpeg->info.err = jpeg_std_error(&jpeg->error.manager);
  jpeg->error.manager.error_exit = failJPEG;
  jpeg->error.manager.emit_message = ignoreJPEGMessage;
  if (!readJPEGHeader(jpeg.get(), data.data(), data.size(), &limits)) return false;
  if (!sink.begin(jpeg->info.output_width, jpeg->info.output_height)) return false;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(jpeg->info.output_width) * 4);
  return readJPEGRows(jpeg.get(), row.data(), &sink, &stopToken);
}

// ---- Whole bitmaps ------------------------------------------------------------------------

class BitmapSink final : public RowSink {
 public:
  explicit BitmapSink(const Limits& limits) : limits_(limits) {}

  bool begin(std::int64_t width, std::int64_t height) override {
    bitmap_ = Bitmap::make(width, height, limits_.maximumPixelCount * Bitmap::bytesPerPixel);
    return bitmap_.has_value();
  }
  bool row(std::int64_t y, const std::uint8_t* rgba) override {
    std::memcpy(bitmap_->row(y), rgba, static_cast<std::size_t>(bitmap_->stride()));
    return true;
  }
  std::optional<Bitmap> take() { return std::move(bitmap_); }

 private:
  Limits limits_;
  std::optional<Bitmap> bitmap_;
};

}  // namespace

bool decodeRows(std::span<const std::uint8_t> data, const Limits& limits, RowSink& sink,
                std::stop_token stopToken) try {
  if (stopToken.stop_requested()) return false;
  static constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() >= 8 && std::equal(std::begin(pngSignature), std::end(pngSignature), data.begin())) {
    return decodePNG(data, limits, sink, stopToken);
  }
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    return decodeJPEG(data, limits, sink, stopToken);
  }
  return false;
} catch (const std::bad_alloc&) {
  // An image within the limits whose buffers still do not fit in memory is not decoded.
  return false;
}

std::optional<Bitmap> decode(std::span<const std::uint8_t> data, const Limits& limits,
                             std::stop_token stopToken) {
  BitmapSink sink(limits);
  if (!decodeRows(data, limits, sink, stopToken)) return std::nullopt;
  return sink.take();
}

}  // namespace kvn::CaptureImageDecoder
