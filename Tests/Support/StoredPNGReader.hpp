#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "KVNCaptureKit/Images/PNGQuantizer.hpp"

namespace kvn::test {

// A PNG as libpng's low-level reader gives it, without transformations: the header fields, the
// PLTE palette when there is one, and the stored samples row after row (for an indexed file the
// palette indices).
struct StoredPNG {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
  bool hasTransparency = false;
  PNGQuantizer::Palette palette;
  std::vector<std::uint8_t> samples;
};

namespace StoredPNGReaderDetail {

struct MemoryInput {
  std::span<const std::uint8_t> file;
  std::size_t offset = 0;
};

inline void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (count > input->file.size() - input->offset) png_error(png, "read past the end");
  std::memcpy(out, input->file.data() + input->offset, count);
  input->offset += count;
}

}  // namespace StoredPNGReaderDetail

// Reads a whole PNG file with libpng, as an independent reader of what the code under test
// wrote. False when libpng reports an error. Everything that must survive libpng's long jump
// back to setjmp lives in `result` or is made before it.
inline bool readStoredPNG(std::span<const std::uint8_t> file, StoredPNG& result) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  StoredPNGReaderDetail::MemoryInput input{file};
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &input, StoredPNGReaderDetail::readFromMemory);
  png_read_info(png, info);
  result.width = png_get_image_width(png, info);
  result.height = png_get_image_height(png, info);
  result.bitDepth = png_get_bit_depth(png, info);
  result.colourType = png_get_color_type(png, info);
  result.interlace = png_get_interlace_type(png, info);
  result.hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_colorp colours = nullptr;
  int colourCount = 0;
  if (png_get_PLTE(png, info, &colours, &colourCount) != 0) {
    for (int i = 0; i < colourCount; ++i) {
      result.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
  }
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  result.samples.assign(rowBytes * result.height, 0);
  rows.resize(result.height);
  for (png_uint_32 y = 0; y < result.height; ++y) rows[y] = result.samples.data() + y * rowBytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace kvn::test
