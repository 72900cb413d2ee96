#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"

// libpng and libjpeg report errors by a long jump back to a setjmp point. Each function below
// that sets one holds only plain values, so no C++ object is skipped by the jump; the buffers it
// fills and the objects it calls into are owned by its caller. The input callbacks that the
// libraries call, and that an error may jump out of, hold only plain values as well.
#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "KVNCaptureKit/Images/ImageOrientation.hpp"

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

// Reads through a byte source, whose reads may throw; nothing may unwind through libpng's
// frames, so a failed read becomes libpng's own error.
struct PNGInput {
  ImageByteSource* source;
  std::int64_t position;
};

bool readSource(ImageByteSource& source, std::int64_t offset, std::uint8_t* out,
                std::size_t length) noexcept {
  try {
    return source.read(offset, {out, length});
  } catch (...) {
    return false;
  }
}

void readPNGBytes(png_structp png, png_bytep out, std::size_t length) {
  auto* input = static_cast<PNGInput*>(png_get_io_ptr(png));
  if (!readSource(*input->source, input->position, out, length)) png_error(png, "truncated");
  input->position += static_cast<std::int64_t>(length);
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
  // Text, profiles, palettes of suggestions and EXIF are never used here: libpng skips them
  // through its small read buffer instead of allocating their announced length first.
  static const png_byte skippedChunks[] = {'t', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0',
                                           'i', 'T', 'X', 't', '\0', 'i', 'C', 'C', 'P', '\0',
                                           's', 'P', 'L', 'T', '\0', 'e', 'X', 'I', 'f', '\0'};
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skippedChunks, 6);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!withinLimits(width, height, *limits)) return false;
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE &&
      limits->maximumWholeImageBytes > 0 &&
      static_cast<std::int64_t>(width) > limits->maximumWholeImageBytes / 4 / height) {
    return false;
  }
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

bool readPNGRows(png_structp png, std::int64_t rowCount, png_bytep row, RowSink* sink,
                 const std::stop_token* stopToken) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (std::int64_t y = 0; y < rowCount; ++y) {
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

// The rows to read: as many as the sink needs, at most the image's.
std::int64_t rowsToRead(const RowSink& sink, std::int64_t height) {
  return std::clamp<std::int64_t>(sink.rowsNeeded(), 0, height);
}

bool decodePNG(ImageByteSource& source, const Limits& limits, RowSink& sink,
               std::stop_token stopToken) {
  PNGReadStructs structs;
  structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failPNG, ignorePNGWarning);
  if (!structs.png) return false;
  structs.info = png_create_info_struct(structs.png);
  if (!structs.info) return false;
  PNGInput input{&source, 0};
  png_set_read_fn(structs.png, &input, readPNGBytes);
  PNGHeader header;
  if (!readPNGHeader(structs.png, structs.info, &limits, &header)) return false;
  if (!sink.begin(header.width, header.height)) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(header.width) * 4;
  const std::int64_t rowCount = rowsToRead(sink, header.height);
  if (header.passes == 1) {
    std::vector<std::uint8_t> row(rowBytes);
    return readPNGRows(structs.png, rowCount, row.data(), &sink, &stopToken);
  }
  // An interlaced image fills its rows over seven passes, so it is decoded whole first (within
  // the whole-image bound that readPNGHeader checked).
  std::vector<std::uint8_t> pixels(rowBytes * header.height);
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = pixels.data() + rowBytes * y;
  if (stopToken.stop_requested() || !readPNGImage(structs.png, rows.data())) return false;
  for (std::int64_t y = 0; y < rowCount; ++y) {
    if (stopToken.stop_requested() || !sink.row(y, rows[static_cast<std::size_t>(y)])) return false;
  }
  return true;
}

// ---- JPEG ---------------------------------------------------------------------------------

struct JPEGError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void failJPEG(j_common_ptr info) { std::longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1); }

// Warnings are dropped, except those that say the data ended before the image did (the end of
// the file, or a marker where the scan's data should go on): libjpeg would make up the missing
// rows in grey, and a file that announces a large image and holds a few bytes would still cost
// the whole decoding. Such a file is damaged, so the decoding fails at once.
void onJPEGMessage(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) failJPEG(info);
}

// The bytes are read from the source in pieces into a buffer that the caller owns.
struct JPEGSource {
  jpeg_source_mgr manager;
  ImageByteSource* source;
  std::int64_t position;
  JOCTET* buffer;
  std::size_t capacity;
};

void initJPEGSource(j_decompress_ptr) {}
void termJPEGSource(j_decompress_ptr) {}

boolean fillJPEGBuffer(j_decompress_ptr info) {
  auto* input = reinterpret_cast<JPEGSource*>(info->src);
  const std::int64_t left = input->source->size() - input->position;
  const auto length = static_cast<std::size_t>(
      std::clamp<std::int64_t>(left, 0, static_cast<std::int64_t>(input->capacity)));
  // The end of the data before the end of the image is a damaged file, as in onJPEGMessage.
  if (length == 0 || !readSource(*input->source, input->position, input->buffer, length)) {
    ERREXIT(info, JERR_INPUT_EOF);
  }
  input->position += static_cast<std::int64_t>(length);
  input->manager.next_input_byte = input->buffer;
  input->manager.bytes_in_buffer = length;
  return TRUE;
}

void skipJPEGData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto* input = reinterpret_cast<JPEGSource*>(info->src);
  const auto skip = static_cast<std::size_t>(count);
  if (skip <= input->manager.bytes_in_buffer) {
    input->manager.next_input_byte += skip;
    input->manager.bytes_in_buffer -= skip;
    return;
  }
  input->position += static_cast<std::int64_t>(skip - input->manager.bytes_in_buffer);
  input->manager.bytes_in_buffer = 0;
}

struct JPEGDecompress {
  jpeg_decompress_struct info{};
  JPEGError error{};
  JPEGSource source{};
  bool created = false;
  ~JPEGDecompress() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// The memory libjpeg keeps for the coefficients of the whole image when the file has several
// scans: two bytes for each of the 64 coefficients of every block of every component.
std::int64_t wholeImageCoefficientBytes(const jpeg_decompress_struct& info) {
  std::int64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const auto& component = info.comp_info[c];
    bytes += static_cast<std::int64_t>(component.width_in_blocks) * component.height_in_blocks *
             static_cast<std::int64_t>(sizeof(JBLOCK));
  }
  return bytes;
}

// The EXIF orientation of an APP1 segment that libjpeg kept, or 0 for none.
int exifOrientation(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1) continue;
    const std::span<const std::uint8_t> body(marker->data, marker->data_length);
    const auto orientation = ImageOrientation::fromExifSegment(body);
    if (orientation) return *orientation;
  }
  return 0;
}

bool readJPEGHeader(JPEGDecompress* jpeg, const Limits* limits, const Reduction* reduction,
                    int* orientation) {
  if (setjmp(jpeg->error.jump)) return false;
  jpeg_create_decompress(&jpeg->info);
  jpeg->created = true;
  jpeg->info.src = &jpeg->source.manager;
  jpeg_save_markers(&jpeg->info, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&jpeg->info, TRUE) != JPEG_HEADER_OK) return false;
  if (!withinLimits(jpeg->info.image_width, jpeg->info.image_height, *limits)) return false;
  if (limits->maximumWholeImageBytes > 0 && jpeg_has_multiple_scans(&jpeg->info) &&
      wholeImageCoefficientBytes(jpeg->info) > limits->maximumWholeImageBytes) {
    return false;
  }
  *orientation = exifOrientation(jpeg->info);
  jpeg->info.out_color_space = JCS_EXT_RGBA;
  if (reduction->minimumWidth > 0 || reduction->minimumHeight > 0) {
    jpeg->info.scale_denom = 8;
    for (unsigned n = 1; n <= 8; ++n) {
      jpeg->info.scale_num = n;
      jpeg_calc_output_dimensions(&jpeg->info);
      if (jpeg->info.output_width >= reduction->minimumWidth &&
          jpeg->info.output_height >= reduction->minimumHeight) {
        break;
      }
    }
  }
  jpeg_start_decompress(&jpeg->info);
  return jpeg->info.output_components == 4;
}

bool readJPEGRows(JPEGDecompress* jpeg, std::int64_t rowCount, JSAMPROW row, RowSink* sink,
                  const std::stop_token* stopToken) {
  if (setjmp(jpeg->error.jump)) return false;
  while (static_cast<std::int64_t>(jpeg->info.output_scanline) < rowCount) {
    if (stopToken->stop_requested()) return false;
    const auto y = static_cast<std::int64_t>(jpeg->info.output_scanline);
    if (jpeg_read_scanlines(&jpeg->info, &row, 1) != 1) return false;
    if (!sink->row(y, row)) return false;
  }
  return true;
}

// Pieces of the file read at once; above the byte source's 64 KiB window, so a file source
// reads them straight into the buffer.
constexpr std::size_t jpegReadBytes = 128 * 1024;

bool decodeJPEG(ImageByteSource& source, const Limits& limits, const Reduction& reduction,
                RowSink& sink, std::stop_token stopToken) {
  auto jpeg = std::make_unique<JPEGDecompress>();
  jpeg->info.err = jpeg_std_error(&jpeg->error.manager);
  jpeg->error.manager.error_exit = failJPEG;
  jpeg->error.manager.emit_message = onJPEGMessage;
  std::vector<JOCTET> buffer(jpegReadBytes);
  jpeg->source.manager.init_source = initJPEGSource;
  jpeg->source.manager.fill_input_buffer = fillJPEGBuffer;
  jpeg->source.manager.skip_input_data = skipJPEGData;
  jpeg->source.manager.resync_to_restart = jpeg_resync_to_restart;
  jpeg->source.manager.term_source = termJPEGSource;
  jpeg->source.source = &source;
  jpeg->source.buffer = buffer.data();
  jpeg->source.capacity = buffer.size();
  int orientation = 0;
  if (!readJPEGHeader(jpeg.get(), &limits, &reduction, &orientation)) return false;
  if (orientation != 0) sink.orientation(orientation);
  if (!sink.begin(jpeg->info.output_width, jpeg->info.output_height)) return false;
  const std::int64_t rowCount = rowsToRead(sink, jpeg->info.output_height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(jpeg->info.output_width) * 4);
  return readJPEGRows(jpeg.get(), rowCount, row.data(), &sink, &stopToken);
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

bool decodeRows(ImageByteSource& source, const Limits& limits, RowSink& sink,
                const Reduction& reduction, std::stop_token stopToken) try {
  if (stopToken.stop_requested()) return false;
  static constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::uint8_t start[8] = {};
  if (source.size() >= 8 && source.read(0, start) &&
      std::equal(std::begin(pngSignature), std::end(pngSignature), start)) {
    return decodePNG(source, limits, sink, stopToken);
  }
  if (source.size() >= 3 && source.read(0, std::span(start, 3)) && start[0] == 0xFF &&
      start[1] == 0xD8 && start[2] == 0xFF) {
    return decodeJPEG(source, limits, reduction, sink, stopToken);
  }
  return false;
} catch (const std::bad_alloc&) {
  // An image within the limits whose buffers still do not fit in memory is not decoded.
  return false;
}

bool decodeRows(std::span<const std::uint8_t> data, const Limits& limits, RowSink& sink,
                std::stop_token stopToken) {
  std::unique_ptr<ImageByteSource> source;
  try {
    source = ImageByteSource::memory(data);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return decodeRows(*source, limits, sink, {}, stopToken);
}

std::optional<Bitmap> decode(std::span<const std::uint8_t> data, const Limits& limits,
                             std::stop_token stopToken) {
  BitmapSink sink(limits);
  if (!decodeRows(data, limits, sink, stopToken)) return std::nullopt;
  return sink.take();
}

}  // namespace kvn::CaptureImageDecoder
