/*
 * Assembles the blocks of an animated GIF in memory and writes them in file order to a descriptor.
 * The constructor emits the header, the frame calls all end in writeFrame, which checks its input,
 * encodes the pixels and writes the frame as one buffer, and finish closes the stream. The screen
 * size fixed at construction bounds every later region.
 */
#include "KVNCaptureKit/Video/GIFWriter.hpp"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include "KVNCaptureKit/Video/GIFLZWEncoder.hpp"

namespace kvn {

namespace {

// Low byte first, as GIF stores its 16-bit fields: 300 becomes 0x2C, 0x01. Higher bits are
// dropped, so callers check the range beforehand.
void appendShort(std::vector<std::uint8_t>& bytes, std::int64_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

// The bits of a palette that holds `size` colours: GIF palettes have 2 to 256 entries, a power
// of two.
int paletteBits(std::size_t size) {
  // Starts at 1 so that a single colour still gets a two-entry palette; 5 colours need 3 bits, 8
  // entries.
  int bits = 1;
  while ((std::size_t{1} << bits) < size) ++bits;
  return bits;
}

}  // namespace

GIFWriter::GIFWriter(int descriptor, std::int64_t width, std::int64_t height, bool loop)
    : descriptor_(descriptor), width_(width), height_(height) {
  // Both sides go into 16-bit fields, so larger values are refused before anything is written.
  if (width < 1 || width > 65535 || height < 1 || height > 65535)
    throw std::invalid_argument("GIF size");
  std::vector<std::uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a'};
  appendShort(bytes, width);
  appendShort(bytes, height);
  // No global palette; colour resolution 8 bits; background colour 0; square pixels.
  bytes.insert(bytes.end(), {0x70, 0x00, 0x00});
  if (loop) {
    // The NETSCAPE2.0 extension with a loop count of 0: repeat for ever.
    bytes.insert(bytes.end(), {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.',
                               '0', 0x03, 0x01, 0x00, 0x00, 0x00});
  }
  write(bytes);
}

void GIFWriter::addFrame(std::span<const std::uint8_t> indices,
                         std::span<const PNGQuantizer::RGB> palette, int delayCentiseconds) {
  addFrame(indices, palette, delayCentiseconds, {.x = 0, .y = 0, .width = width_, .height = height_});
}

void GIFWriter::addUnchangedFrame(int delayCentiseconds) {
  // Index 0 is the transparent one here, so neither palette colour is ever seen. The single pixel
  // at the origin fits every screen the constructor accepts.
  const std::uint8_t index[] = {0};
  const PNGQuantizer::RGB palette[] = {{}, {}};
  writeFrame(index, palette, delayCentiseconds, {.x = 0, .y = 0, .width = 1, .height = 1}, true);
}

void GIFWriter::addFrame(std::span<const std::uint8_t> indices,
                         std::span<const PNGQuantizer::RGB> palette, int delayCentiseconds,
                         Region region) {
  // Keeping the region inside the screen also keeps its four values within their 16-bit fields.
  if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1 ||
      region.x + region.width > width_ || region.y + region.height > height_)
    throw std::invalid_argument("GIF region");
  writeFrame(indices, palette, delayCentiseconds, region, false);
}

void GIFWriter::writeFrame(std::span<const std::uint8_t> indices,
                           std::span<const PNGQuantizer::RGB> palette, int delayCentiseconds,
                           Region region, bool transparentZero) {
  // All checks come before the write at the end, so a rejected frame adds nothing to the file.
  if (static_cast<std::int64_t>(indices.size()) != region.width * region.height || palette.empty() ||
      palette.size() > 256 || delayCentiseconds < 0 || delayCentiseconds > 65535)
    throw std::invalid_argument("GIF frame");
  // Compared with the real palette size, not the padded one: with 5 colours index 6 is refused,
  // although the table written has 8 entries.
  for (const std::uint8_t index : indices)
    if (index >= palette.size()) throw std::invalid_argument("GIF palette index");

  const int bits = paletteBits(palette.size());
  std::vector<std::uint8_t> bytes;
  // Graphic control: the frame is left in place for the next one; index 0 may be transparent.
  bytes.insert(bytes.end(), {0x21, 0xF9, 0x04, static_cast<std::uint8_t>(transparentZero ? 0x05 : 0x04)});
  appendShort(bytes, delayCentiseconds);
  bytes.insert(bytes.end(), {0x00, 0x00});
  // Image descriptor: the region, a local palette of 2^bits entries.
  bytes.push_back(0x2C);
  appendShort(bytes, region.x);
  appendShort(bytes, region.y);
  appendShort(bytes, region.width);
  appendShort(bytes, region.height);
  // The high bit announces a local palette and the low three bits hold its size as bits - 1, so
  // 256 colours give 0x87.
  bytes.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1)));
  // A decoder reads exactly 2^bits entries, so the unused ones are filled with a default colour.
  for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
    const PNGQuantizer::RGB colour = i < palette.size() ? palette[i] : PNGQuantizer::RGB{};
    bytes.insert(bytes.end(), {colour.red, colour.green, colour.blue});
  }
  // LZW needs a minimum code size of at least 2, also for a two-colour palette.
  const int minimumCodeSize = std::max(2, bits);
  bytes.push_back(static_cast<std::uint8_t>(minimumCodeSize));
  const std::vector<std::uint8_t> data = GIFLZWEncoder::encode(indices, minimumCodeSize);
  // Room for a length byte per sub-block and the terminator: 600 bytes of data split into 255, 255
  // and 90, needing 3 + 1 extra bytes.
  bytes.reserve(bytes.size() + data.size() + data.size() / 255 + 2);
  for (std::size_t offset = 0; offset < data.size(); offset += 255) {
    const std::size_t length = std::min<std::size_t>(255, data.size() - offset);
    bytes.push_back(static_cast<std::uint8_t>(length));
    bytes.insert(bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }
  // A sub-block of length zero ends the image data.
  bytes.push_back(0x00);
  write(bytes);
}

void GIFWriter::finish() { write({0x3B}); }

void GIFWriter::write(const std::vector<std::uint8_t>& bytes) {
  std::size_t written = 0;
  // A write may take only part of the buffer, so the loop resumes after the bytes already
  // accepted.
  while (written < bytes.size()) {
    const ssize_t count = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // A count of zero sets no errno, so it is reported as EIO instead of being retried for ever.
    throw std::system_error(count < 0 ? errno : EIO, std::generic_category(), "GIF write");
  }
}

}  // namespace kvn
