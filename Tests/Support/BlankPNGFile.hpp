#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kvn::test {

// Writes a PNG of any size whose pixels are all zero bytes (transparent black in RGBA, black in
// RGB), without ever holding its rows: a zlib stream of zeros is one compressed piece repeated,
// because a full flush resets the compressor's history and so the same input compresses to the
// same bytes every time. A 8,192 × 400,000 RGBA image (13 GB of rows) becomes a 13 MB file in
// a fraction of a second. Throws std::runtime_error when the file cannot be written.
class BlankPNGFile {
 public:
  enum class Colour { rgb = 2, rgba = 6 };

  static void write(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                    Colour colour = Colour::rgba, bool interlaced = false) {
    const std::uint64_t bytesPerPixel = colour == Colour::rgba ? 4 : 3;
    const std::uint64_t rawBytes = scanlineBytes(width, height, bytesPerPixel, interlaced);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write("\x89PNG\r\n\x1A\n", 8);
    std::vector<std::uint8_t> header;
    appendBE32(header, width);
    appendBE32(header, height);
    header.insert(header.end(), {8, static_cast<std::uint8_t>(colour), 0, 0,
                                 static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    writeChunk(out, "IHDR", header);

    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
    const std::vector<std::uint8_t> zeros(pieceBytes, 0);
    std::uint64_t left = rawBytes;
    // The first piece carries the zlib header, the second is the piece every later one repeats.
    std::vector<std::uint8_t> repeated;
    for (int i = 0; i < 2 && left > pieceBytes; ++i, left -= pieceBytes) {
      repeated = compress(stream, zeros.data(), pieceBytes, Z_FULL_FLUSH);
      writeChunk(out, "IDAT", repeated);
    }
    for (; left > pieceBytes; left -= pieceBytes) writeChunk(out, "IDAT", repeated);
    auto last = compress(stream, zeros.data(), static_cast<std::size_t>(left), Z_FINISH);
    deflateEnd(&stream);
    // The compressor saw only a few pieces; the trailer holds the Adler-32 of all the zeros,
    // whose first sum stays 1 and whose second sum counts the bytes.
    const auto adler = static_cast<std::uint32_t>((rawBytes % 65521) << 16 | 1);
    last.resize(last.size() - 4);
    appendBE32(last, adler);
    writeChunk(out, "IDAT", last);
    writeChunk(out, "IEND", {});
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  }

 private:
  static constexpr std::size_t pieceBytes = 1 << 20;

  // The bytes of the filtered rows (a filter byte before each row), of every Adam7 pass when
  // interlaced.
  static std::uint64_t scanlineBytes(std::uint64_t width, std::uint64_t height,
                                     std::uint64_t bytesPerPixel, bool interlaced) {
    if (!interlaced) return height * (1 + width * bytesPerPixel);
    struct Pass {
      std::uint64_t x0, y0, dx, dy;
    };
    constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& p : passes) {
      const std::uint64_t columns = width > p.x0 ? (width - p.x0 + p.dx - 1) / p.dx : 0;
      const std::uint64_t rows = height > p.y0 ? (height - p.y0 + p.dy - 1) / p.dy : 0;
      if (columns > 0) total += rows * (1 + columns * bytesPerPixel);
    }
    return total;
  }

  static std::vector<std::uint8_t> compress(z_stream& stream, const std::uint8_t* data,
                                            std::size_t length, int flush) {
    std::vector<std::uint8_t> out(deflateBound(&stream, length) + 64);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, flush);
    if (stream.avail_in != 0 || (flush == Z_FINISH ? result != Z_STREAM_END : result != Z_OK)) {
      throw std::runtime_error("deflate failed");
    }
    // Cut what deflate left unwritten; erasing (unlike resizing) never grows the vector.
    out.erase(out.end() - static_cast<std::ptrdiff_t>(stream.avail_out), out.end());
    return out;
  }

  static void appendBE32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.insert(out.end(),
               {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
  }

  static void writeChunk(std::ofstream& out, std::string_view type,
                         const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> length;
    appendBE32(length, static_cast<std::uint32_t>(data.size()));
    out.write(reinterpret_cast<const char*>(length.data()), 4);
    out.write(type.data(), 4);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    std::vector<std::uint8_t> trailer;
    appendBE32(trailer, static_cast<std::uint32_t>(crc));
    out.write(reinterpret_cast<const char*>(trailer.data()), 4);
  }
};

}  // namespace kvn::test
