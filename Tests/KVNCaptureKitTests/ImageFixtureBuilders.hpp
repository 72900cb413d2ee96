#pragma once

// Builders of small image files for the image tests: whole PNGs of any colour type (their
// DEFLATE data in stored blocks, so no compressor is needed), and the headers of the other
// formats that the header inspection reads, and whole JPEGs written by libjpeg. Each header
// builder writes exactly the fields a decoder or the inspection looks at; the rest is filler.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// jpeglib.h needs FILE declared before it.
#include <jpeglib.h>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn::test {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
inline void appendBE16(Bytes& out, std::uint32_t v) { append(out, {std::uint8_t(v >> 8), std::uint8_t(v)}); }
inline void appendBE32(Bytes& out, std::uint32_t v) {
  append(out, {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}
inline void appendLE16(Bytes& out, std::uint32_t v) { append(out, {std::uint8_t(v), std::uint8_t(v >> 8)}); }
inline void appendLE24(Bytes& out, std::uint32_t v) {
  append(out, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
}
inline void appendLE32(Bytes& out, std::uint32_t v) {
  append(out, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}

inline std::uint32_t crc32Of(const std::uint8_t* data, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

inline std::uint32_t adler32Of(const Bytes& data) {
  std::uint32_t a = 1, b = 0;
  for (auto byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// ---- PNG ----------------------------------------------------------------------------------

inline const Bytes pngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

inline void appendChunk(Bytes& out, std::string_view type, const Bytes& data) {
  appendBE32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body;
  append(body, type);
  append(body, data);
  append(out, body);
  appendBE32(out, crc32Of(body.data(), body.size()));
}

// A zlib stream of stored (uncompressed) DEFLATE blocks.
inline Bytes storedZlib(const Bytes& raw) {
  Bytes out = {0x78, 0x01};
  std::size_t position = 0;
  do {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - position);
    const bool last = position + length == raw.size();
    out.push_back(last ? 1 : 0);
    appendLE16(out, static_cast<std::uint32_t>(length));
    appendLE16(out, static_cast<std::uint32_t>(~length & 0xFFFF));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(position),
               raw.begin() + static_cast<std::ptrdiff_t>(position + length));
    position += length;
  } while (position < raw.size());
  appendBE32(out, adler32Of(raw));
  return out;
}

inline Bytes ihdr(std::uint32_t width, std::uint32_t height, int bitDepth = 8, int colourType = 6,
                  int interlace = 0) {
  Bytes data;
  appendBE32(data, width);
  appendBE32(data, height);
  append(data, {std::uint8_t(bitDepth), std::uint8_t(colourType), 0, 0, std::uint8_t(interlace)});
  return data;
}

struct PNGChunk {
  std::string type;
  Bytes data;
};

// A PNG whose IDAT holds `scanlines` (filter bytes included) as stored DEFLATE blocks, with
// `extra` chunks between IHDR and IDAT.
inline Bytes makePNG(const Bytes& header, const Bytes& scanlines,
                     const std::vector<PNGChunk>& extra = {}) {
  Bytes out = pngSignature;
  appendChunk(out, "IHDR", header);
  for (const auto& chunk : extra) appendChunk(out, chunk.type, chunk.data);
  appendChunk(out, "IDAT", storedZlib(scanlines));
  appendChunk(out, "IEND", {});
  return out;
}

// Only the signature and IHDR: enough for the header inspection, not for a decoder.
inline Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height,
                           const std::vector<PNGChunk>& extra = {}) {
  Bytes out = pngSignature;
  appendChunk(out, "IHDR", ihdr(width, height));
  for (const auto& chunk : extra) appendChunk(out, chunk.type, chunk.data);
  appendChunk(out, "IDAT", {0x78, 0x01});
  return out;
}

inline PNGChunk acTL(std::uint32_t frames) {
  Bytes data;
  appendBE32(data, frames);
  appendBE32(data, 0);
  return {"acTL", data};
}

// A straight-RGBA PNG of the bitmap, rows unfiltered.
inline Bytes pngOf(const Bitmap& bitmap) {
  Bytes raw;
  for (std::int64_t y = 0; y < bitmap.height(); ++y) {
    raw.push_back(0);
    auto row = bitmap.rowSpan(y);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  return makePNG(ihdr(static_cast<std::uint32_t>(bitmap.width()),
                      static_cast<std::uint32_t>(bitmap.height())),
                 raw);
}

// ---- Other formats' headers ---------------------------------------------------------------

inline Bytes jpegHeader(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0xFF, 0xD8};
  append(out, {0xFF, 0xE0});  // APP0 with a short JFIF body
  appendBE16(out, 16);
  append(out, "JFIF");
  append(out, {0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  append(out, {0xFF, 0xFF, 0xC0});  // a fill byte before SOF0
  appendBE16(out, 17);
  out.push_back(8);
  appendBE16(out, height);
  appendBE16(out, width);
  append(out, {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  append(out, {0xFF, 0xD9});
  return out;
}

// A JPEG header that a full decoder also accepts up to the scan: the header above with a
// start-of-scan segment before the end marker (the scan itself is empty).
inline Bytes jpegHeaderWithScan(std::uint32_t width, std::uint32_t height) {
  Bytes out = jpegHeader(width, height);
  out.resize(out.size() - 2);
  append(out, {0xFF, 0xDA});
  appendBE16(out, 12);
  append(out, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
  append(out, {0xFF, 0xD9});
  return out;
}

struct GIFFrame {
  std::uint32_t left = 0, top = 0, width = 1, height = 1;
};

inline Bytes gifFile(std::uint32_t width, std::uint32_t height, const std::vector<GIFFrame>& frames) {
  Bytes out;
  append(out, "GIF89a");
  appendLE16(out, width);
  appendLE16(out, height);
  append(out, {0x80, 0, 0});               // a global colour table of two entries
  append(out, {0, 0, 0, 255, 255, 255});
  append(out, {0x21, 0xFF, 11});           // an application extension with one sub-block
  append(out, "NETSCAPE2.0");
  append(out, {3, 1, 0, 0, 0});
  for (const auto& frame : frames) {
    append(out, {0x21, 0xF9, 4, 0, 10, 0, 0, 0});  // graphic control extension
    out.push_back(0x2C);
    appendLE16(out, frame.left);
    appendLE16(out, frame.top);
    appendLE16(out, frame.width);
    appendLE16(out, frame.height);
    out.push_back(0);
    append(out, {2, 2, 0x4C, 0x01, 0});  // code size, one sub-block, terminator
  }
  out.push_back(0x3B);
  return out;
}

inline Bytes bmpHeader(std::int32_t width, std::int32_t height) {
  Bytes out;
  append(out, "BM");
  appendLE32(out, 54);
  appendLE32(out, 0);
  appendLE32(out, 54);
  appendLE32(out, 40);
  appendLE32(out, static_cast<std::uint32_t>(width));
  appendLE32(out, static_cast<std::uint32_t>(height));
  appendLE16(out, 1);
  appendLE16(out, 24);
  for (int i = 0; i < 6; ++i) appendLE32(out, 0);
  return out;
}

// An icon file whose entries point at embedded PNG headers of the given sizes.
inline Bytes icoWithPNGs(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) {
  Bytes out = {0, 0, 1, 0};
  appendLE16(out, static_cast<std::uint32_t>(sizes.size()));
  std::vector<Bytes> images;
  for (const auto& [w, h] : sizes) images.push_back(pngHeaderOnly(w, h));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    append(out, {0, 0, 0, 0});  // the directory says 256 × 256
    appendLE16(out, 1);
    appendLE16(out, 32);
    appendLE32(out, static_cast<std::uint32_t>(images[i].size()));
    appendLE32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) append(out, image);
  return out;
}

// An icon file of 32-bit bitmap icons of the given sizes, all pixels transparent black; the
// directory entries give the true sizes (0 for 256).
inline Bytes icoWithBitmaps(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) {
  Bytes out = {0, 0, 1, 0};
  appendLE16(out, static_cast<std::uint32_t>(sizes.size()));
  std::vector<Bytes> images;
  for (const auto& [w, h] : sizes) {
    Bytes image;
    appendLE32(image, 40);
    appendLE32(image, w);
    appendLE32(image, 2 * h);  // the colour rows and the mask rows
    appendLE16(image, 1);
    appendLE16(image, 32);
    for (int i = 0; i < 6; ++i) appendLE32(image, 0);
    image.resize(image.size() + 4 * std::size_t{w} * h + (w + 31) / 32 * 4 * std::size_t{h}, 0);
    images.push_back(std::move(image));
  }
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    append(out, {std::uint8_t(sizes[i].first), std::uint8_t(sizes[i].second), 0, 0});
    appendLE16(out, 1);
    appendLE16(out, 32);
    appendLE32(out, static_cast<std::uint32_t>(images[i].size()));
    appendLE32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) append(out, image);
  return out;
}

inline Bytes riffWebP(const Bytes& chunks) {
  Bytes out;
  append(out, "RIFF");
  appendLE32(out, static_cast<std::uint32_t>(4 + chunks.size()));
  append(out, "WEBP");
  append(out, chunks);
  return out;
}

inline Bytes webpLossy(std::uint32_t width, std::uint32_t height) {
  Bytes chunk;
  append(chunk, "VP8 ");
  appendLE32(chunk, 10);
  append(chunk, {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A});
  appendLE16(chunk, width);
  appendLE16(chunk, height);
  return riffWebP(chunk);
}

inline Bytes webpLossless(std::uint32_t width, std::uint32_t height) {
  Bytes chunk;
  append(chunk, "VP8L");
  appendLE32(chunk, 6);
  chunk.push_back(0x2F);
  appendLE32(chunk, (width - 1) | (height - 1) << 14);
  chunk.push_back(0);
  return riffWebP(chunk);
}

struct WebPFrame {
  std::uint32_t width = 1, height = 1;
};

inline Bytes webpAnimated(std::uint32_t width, std::uint32_t height,
                          const std::vector<WebPFrame>& frames) {
  Bytes chunks;
  append(chunks, "VP8X");
  appendLE32(chunks, 10);
  append(chunks, {0x02, 0, 0, 0});
  appendLE24(chunks, width - 1);
  appendLE24(chunks, height - 1);
  append(chunks, "ANIM");
  appendLE32(chunks, 6);
  append(chunks, {0, 0, 0, 0, 0, 0});
  for (const auto& frame : frames) {
    append(chunks, "ANMF");
    appendLE32(chunks, 16);
    appendLE24(chunks, 0);
    appendLE24(chunks, 0);
    appendLE24(chunks, frame.width - 1);
    appendLE24(chunks, frame.height - 1);
    appendLE24(chunks, 100);
    chunks.push_back(0);
  }
  return riffWebP(chunks);
}

inline Bytes tiffFile(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages) {
  Bytes out = {'I', 'I', 42, 0};
  appendLE32(out, 8);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    appendLE16(out, 2);
    appendLE16(out, 256);
    appendLE16(out, 4);  // LONG
    appendLE32(out, 1);
    appendLE32(out, pages[i].first);
    appendLE16(out, 257);
    appendLE16(out, 3);  // SHORT
    appendLE32(out, 1);
    appendLE32(out, pages[i].second);
    const bool last = i + 1 == pages.size();
    appendLE32(out, last ? 0 : static_cast<std::uint32_t>(out.size() + 4));
  }
  return out;
}

// A little-endian TIFF whose pages are complete 8-bit greyscale images (one uncompressed strip
// each, all pixels black), readable by a full TIFF decoder.
inline Bytes tiffImage(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages) {
  Bytes out = {'I', 'I', 42, 0};
  appendLE32(out, 8);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto [width, height] = pages[i];
    constexpr std::uint32_t entries = 9;
    const auto pixels = static_cast<std::uint32_t>(out.size() + 2 + 12 * entries + 4);
    const std::uint32_t pixelBytes = width * height;
    auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t value) {
      appendLE16(out, tag);
      appendLE16(out, type);
      appendLE32(out, 1);
      if (type == 3) {
        appendLE16(out, value);
        appendLE16(out, 0);
      } else {
        appendLE32(out, value);
      }
    };
    appendLE16(out, entries);
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);       // bits per sample
    entry(259, 3, 1);       // no compression
    entry(262, 3, 1);       // black is zero
    entry(273, 4, pixels);  // the strip's offset
    entry(277, 3, 1);       // samples per pixel
    entry(278, 4, height);  // rows per strip
    entry(279, 4, pixelBytes);
    const bool last = i + 1 == pages.size();
    appendLE32(out, last ? 0 : pixels + pixelBytes);
    out.resize(out.size() + pixelBytes, 0);
  }
  return out;
}

inline Bytes box(std::string_view type, const Bytes& payload) {
  Bytes out;
  appendBE32(out, static_cast<std::uint32_t>(8 + payload.size()));
  append(out, type);
  append(out, payload);
  return out;
}

inline Bytes fullBox(std::string_view type, std::uint8_t version, std::uint32_t flags,
                     const Bytes& payload) {
  Bytes body = {version, std::uint8_t(flags >> 16), std::uint8_t(flags >> 8), std::uint8_t(flags)};
  append(body, payload);
  return box(type, body);
}

struct HEIFItem {
  std::uint16_t id;
  std::string type = "hvc1";
  std::uint32_t width = 0, height = 0;  // 0: no ispe
  bool hidden = false;
};

// A HEIF-family still image file: ftyp with `majorBrand` (and "mif1" compatible), meta with
// the primary item, the items, thumbnail references (from → to) and one ispe per sized item.
inline Bytes heifFile(std::string_view majorBrand, std::uint16_t primary,
                      const std::vector<HEIFItem>& items,
                      const std::vector<std::pair<std::uint16_t, std::uint16_t>>& thumbnails = {}) {
  Bytes ftypPayload;
  append(ftypPayload, majorBrand);
  appendBE32(ftypPayload, 0);
  append(ftypPayload, "mif1");
  append(ftypPayload, majorBrand);
  Bytes meta;
  Bytes hdlr;
  appendBE32(hdlr, 0);
  append(hdlr, "pict");
  append(hdlr, Bytes(13, 0));
  append(meta, fullBox("hdlr", 0, 0, hdlr));
  Bytes pitm;
  appendBE16(pitm, primary);
  append(meta, fullBox("pitm", 0, 0, pitm));
  Bytes iinf;
  appendBE16(iinf, static_cast<std::uint32_t>(items.size()));
  for (const auto& item : items) {
    Bytes infe;
    appendBE16(infe, item.id);
    appendBE16(infe, 0);
    append(infe, item.type);
    infe.push_back(0);
    append(iinf, fullBox("infe", 2, item.hidden ? 1 : 0, infe));
  }
  append(meta, fullBox("iinf", 0, 0, iinf));
  if (!thumbnails.empty()) {
    Bytes iref;
    for (const auto& [from, to] : thumbnails) {
      Bytes reference;
      appendBE16(reference, from);
      appendBE16(reference, 1);
      appendBE16(reference, to);
      append(iref, box("thmb", reference));
    }
    append(meta, fullBox("iref", 0, 0, iref));
  }
  Bytes ipco, ipma;
  int properties = 0;
  std::uint32_t entries = 0;
  Bytes ipmaEntries;
  for (const auto& item : items) {
    if (item.width == 0) continue;
    Bytes ispe;
    appendBE32(ispe, item.width);
    appendBE32(ispe, item.height);
    append(ipco, fullBox("ispe", 0, 0, ispe));
    ++properties;
    appendBE16(ipmaEntries, item.id);
    ipmaEntries.push_back(1);
    ipmaEntries.push_back(static_cast<std::uint8_t>(0x80 | properties));
    ++entries;
  }
  appendBE32(ipma, entries);
  append(ipma, ipmaEntries);
  Bytes iprp = box("ipco", ipco);
  append(iprp, fullBox("ipma", 0, 0, ipma));
  append(meta, box("iprp", iprp));
  Bytes out = box("ftyp", ftypPayload);
  append(out, fullBox("meta", 0, 0, meta));
  return out;
}

inline Bytes jpeg2000File(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  Bytes ftyp;
  append(ftyp, "jp2 ");
  appendBE32(ftyp, 0);
  append(ftyp, "jp2 ");
  append(out, box("ftyp", ftyp));
  Bytes header;
  appendBE32(header, height);
  appendBE32(header, width);
  append(header, {0, 3, 7, 7, 0, 0});
  append(out, box("jp2h", box("ihdr", header)));
  return out;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// A bitmap of the given size whose every pixel is `rgba`.
inline Bitmap solidBitmap(std::int64_t width, std::int64_t height,
                          std::array<std::uint8_t, 4> rgba) {
  auto bitmap = *Bitmap::make(width, height, width * height * 4);
  for (std::int64_t i = 0; i < width * height; ++i) {
    std::copy(rgba.begin(), rgba.end(), bitmap.data() + 4 * i);
  }
  return bitmap;
}

// ---- Whole JPEG files ----------------------------------------------------------------------

// The body of an APP1 segment holding EXIF data with only an orientation (1 to 8), big-endian.
inline Bytes exifOrientationSegment(int orientation) {
  Bytes out;
  append(out, std::string_view("Exif\0\0", 6));
  append(out, "MM");
  appendBE16(out, 42);
  appendBE32(out, 8);  // the first directory follows the header
  appendBE16(out, 1);  // one entry
  appendBE16(out, 0x0112);
  appendBE16(out, 3);  // SHORT
  appendBE32(out, 1);
  appendBE16(out, static_cast<std::uint32_t>(orientation));
  appendBE16(out, 0);
  appendBE32(out, 0);  // no next directory
  return out;
}

// A JPEG of the bitmap's colour (alpha ignored) at quality 95 without chroma subsampling,
// progressive or baseline, with an EXIF orientation when one is given.
inline Bytes jpegOf(const Bitmap& bitmap, bool progressive = false,
                    std::optional<int> orientation = std::nullopt) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(bitmap.width());
  info.image_height = static_cast<JDIMENSION>(bitmap.height());
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  if (orientation) {
    const Bytes exif = exifOrientationSegment(*orientation);
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bitmap.row(info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// The JPEG with the size in its frame header (baseline or progressive) replaced: a file that
// announces far more pixels than its data holds.
inline Bytes withDeclaredJPEGSize(Bytes jpeg, std::uint32_t width, std::uint32_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

}  // namespace kvn::test
