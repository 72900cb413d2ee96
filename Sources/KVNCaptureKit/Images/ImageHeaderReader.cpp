/*
 * Recognises an image's format from its leading bytes and works out its frame count and pixel
 * sizes from header structures, without decoding pixels. The type found by typeIdentifier is what
 * readFrames uses to pick a format reader, after clamping the image maximum. The readers pull
 * small pieces from the byte source and give none when a part they need is missing or malformed.
 * Those for multi-image formats stop once the maximum is passed and report one image more than it,
 * with no sizes. The HEIF family and JPEG 2000 share one box walker, whose ranges nest inside
 * their parent's.
 */
#include "KVNCaptureKit/Images/ImageHeaderReader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace kvn::ImageHeaderReader {

namespace {

using Bytes = const std::uint8_t*;

// A real file holds a handful of chunks, segments, boxes or directory entries before its image
// data; a file with more than this many is refused rather than walked to its end, which keeps
// the cost of inspecting a hostile file small whatever its size.
constexpr int maximumStructureCount = 4096;

std::uint16_t be16(Bytes p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(Bytes p) {
  // The casts come before the shifts because a byte would otherwise be promoted to int, and
  // shifting 0x80 or more left by 24 does not fit in it.
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint64_t be64(Bytes p) { return static_cast<std::uint64_t>(be32(p)) << 32 | be32(p + 4); }
std::uint16_t le16(Bytes p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }
std::uint32_t le24(Bytes p) {
  return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
std::uint32_t le32(Bytes p) {
  return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
// Compares as many bytes as the text holds without any bounds check, so the caller must have that
// many readable bytes at the pointer.
bool equals(Bytes p, std::string_view text) { return std::memcmp(p, text.data(), text.size()) == 0; }

// The array's length sets how much is read, and a source that ends even one byte short makes the
// whole read fail. Readers that can live with less retry with a smaller array.
template <std::size_t N>
bool readAt(ImageByteSource& source, std::int64_t offset, std::array<std::uint8_t, N>& buffer) {
  return source.read(offset, buffer);
}

std::optional<std::uint8_t> byteAt(ImageByteSource& source, std::int64_t offset) {
  std::array<std::uint8_t, 1> b{};
  if (!readAt(source, offset, b)) return std::nullopt;
  return b[0];
}

Frames singleFrame(FrameSize size) { return Frames{1, {size}}; }

// The count is one above the maximum, so a caller can see the limit was passed by comparing; with
// a maximum of 100 it is 101. It is not the real count, and the size list is empty, so the two do
// not match here.
Frames tooMany(std::int64_t maximumImageCount) { return Frames{maximumImageCount + 1, {}}; }

// ---- PNG ----------------------------------------------------------------------------------

constexpr std::array<std::uint8_t, 8> pngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The width and height of the PNG at `offset` from its IHDR chunk, which must follow the
// signature and carry a valid CRC; none otherwise.
std::optional<FrameSize> pngHeaderSize(ImageByteSource& source, std::int64_t offset) {
  // 33 bytes are the 8-byte signature, the 4-byte length, the 4-byte type, the 13 bytes of IHDR
  // data and the 4-byte CRC.
  std::array<std::uint8_t, 33> head{};
  if (!readAt(source, offset, head)) return std::nullopt;
  if (!std::equal(pngSignature.begin(), pngSignature.end(), head.begin())) return std::nullopt;
  if (be32(&head[8]) != 13 || !equals(&head[12], "IHDR")) return std::nullopt;
  // A PNG chunk's CRC covers the type and the data but not the length, hence 4 + 13 = 17 bytes
  // from the type on.
  const auto crc = static_cast<std::uint32_t>(::crc32(0L, &head[12], 17));
  if (crc != be32(&head[29])) return std::nullopt;
  const std::uint32_t width = be32(&head[16]);
  const std::uint32_t height = be32(&head[20]);
  // The format limits both sides to 2^31 - 1.
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::nullopt;
  return FrameSize{width, height};
}

std::optional<Frames> pngFrames(ImageByteSource& source, std::int64_t maximumImageCount) {
  const auto size = pngHeaderSize(source, 0);
  if (!size) return std::nullopt;
  // An animated PNG announces its frame count in an acTL chunk before the first IDAT; every
  // frame lies inside the canvas that IHDR gives.
  std::int64_t count = 1;
  // The first chunk after IHDR starts here, since pngHeaderSize has already checked that the
  // signature and IHDR fill exactly 33 bytes.
  std::int64_t offset = 33;
  for (int walked = 0;; ++walked) {
    if (walked >= maximumStructureCount) return std::nullopt;
    std::array<std::uint8_t, 8> chunk{};
    if (!readAt(source, offset, chunk)) return std::nullopt;
    const std::uint32_t length = be32(&chunk[0]);
    if (length > 0x7FFFFFFFu) return std::nullopt;
    // Reaching IDAT is the only successful way out of the walk. A file that meets IEND, its own
    // end or the chunk limit first has no image data to show and gives none.
    if (equals(&chunk[4], "IDAT")) break;
    if (equals(&chunk[4], "IEND")) return std::nullopt;
    // The frame count is the first field of the chunk's data, right after the 8-byte chunk head. A
    // count of zero is ignored and the file stays a single image.
    if (equals(&chunk[4], "acTL") && length >= 8) {
      std::array<std::uint8_t, 4> frames{};
      if (!readAt(source, offset + 8, frames)) return std::nullopt;
      if (be32(frames.data()) > 0) count = be32(frames.data());
    }
    // Length, type and CRC add 12 bytes to the data. An 8-byte acTL at offset 33 therefore puts
    // the next chunk at 33 + 12 + 8 = 53.
    offset += 12 + static_cast<std::int64_t>(length);
  }
  // This test must come before the vector is built, because the count comes from the file and
  // would otherwise decide how much memory is allocated.
  if (count > maximumImageCount) return tooMany(maximumImageCount);
  return Frames{count, std::vector<FrameSize>(static_cast<std::size_t>(count), *size)};
}

// ---- JPEG ---------------------------------------------------------------------------------

bool isStartOfFrame(std::uint8_t marker) {
  // The three codes left out lie inside the range but do not start a frame: 0xC4 defines Huffman
  // tables, 0xC8 is reserved and 0xCC sets arithmetic coding conditions.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<Frames> jpegFrames(ImageByteSource& source) {
  // Skips the two-byte start-of-image marker, which is taken for granted here and not checked
  // again.
  std::int64_t offset = 2;
  for (int walked = 0; walked < maximumStructureCount; ++walked) {
    // A marker is 0xFF, any number of 0xFF fill bytes, then the marker code. Decoders skip
    // stray bytes before a marker, and 0xFF 0x00 pairs, which are no marker, so this reader
    // does too, up to a bound.
    std::uint8_t marker = 0;
    for (int skipped = 0; marker == 0 || marker == 0xFF; ++skipped) {
      auto next = byteAt(source, offset++);
      if (!next || skipped > maximumStructureCount) return std::nullopt;
      // The variable doubles as the state: 0 while searching, 0xFF once a prefix was seen. For the
      // bytes 12 FF FF C0 it goes 0, FF, FF, C0 and the loop ends; for FF 00 it returns to 0 and
      // the search goes on.
      marker = (*next == 0xFF || marker == 0xFF) ? *next : 0;
    }
    // These markers stand alone. Reading a length after them would take the following bytes for
    // one and throw the walk off.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // No length.
    // The frame header has to come before the scan data, so meeting the start of a scan or the end
    // of the image first means there is no size to report.
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    std::array<std::uint8_t, 7> segment{};
    if (isStartOfFrame(marker)) {
      if (!readAt(source, offset, segment)) return std::nullopt;
      // After the two length bytes and the precision byte come the height and then the width, so
      // the indexes are swapped for the width-first FrameSize.
      return singleFrame({be16(&segment[5]), be16(&segment[3])});
    }
    std::array<std::uint8_t, 2> length{};
    // The length counts its own two bytes, which makes anything below 2 malformed. Adding it to
    // the offset of the length field lands right behind the segment.
    if (!readAt(source, offset, length) || be16(length.data()) < 2) return std::nullopt;
    offset += be16(length.data());
  }
  return std::nullopt;
}

// ---- GIF ----------------------------------------------------------------------------------

// Skips a chain of data sub-blocks; the offset after its terminator, or none when the chain
// runs past the end of the file.
std::optional<std::int64_t> skipSubBlocks(ImageByteSource& source, std::int64_t offset) {
  // Every pass that continues moves on by at least two bytes, so the loop ends at the end of the
  // file at the latest. A block of length 3 at offset 20 followed by the terminator at 24 gives
  // 25.
  while (true) {
    auto length = byteAt(source, offset);
    if (!length) return std::nullopt;
    offset += 1;
    if (*length == 0) return offset;
    offset += *length;
  }
}

// More forgiving than the other readers: once the header is read, damage or a cut-off only ends
// the walk, and the images counted so far are returned. None is given only when the header is
// unreadable or no image was found.
std::optional<Frames> gifFrames(ImageByteSource& source, std::int64_t maximumImageCount) {
  std::array<std::uint8_t, 13> header{};
  if (!readAt(source, 0, header)) return std::nullopt;
  const std::int64_t screenWidth = le16(&header[6]);
  const std::int64_t screenHeight = le16(&header[8]);
  std::int64_t offset = 13;
  // The low three bits give the colour table size as 2^(n+1) entries of three bytes. A value of 7
  // means 3 * (2 << 7) = 768 bytes.
  if (header[10] & 0x80) offset += 3 * (std::int64_t{2} << (header[10] & 0x07));
  Frames frames;
  while (true) {
    auto introducer = byteAt(source, offset);
    if (!introducer || *introducer == 0x3B) break;  // A missing trailer ends the file too.
    if (*introducer == 0x21) {
      // An extension is its introducer, a label byte and then sub-blocks, so the chain begins two
      // bytes on. The label does not matter, since all extensions are skipped alike.
      auto next = skipSubBlocks(source, offset + 2);
      if (!next) break;
      offset = *next;
      continue;
    }
    if (*introducer != 0x2C) break;  // Bytes after the last image are ignored.
    std::array<std::uint8_t, 10> descriptor{};
    if (!readAt(source, offset, descriptor)) break;
    // The image is counted before its data is walked, so a last image whose data is cut off still
    // counts.
    if (++frames.imageCount > maximumImageCount) return tooMany(maximumImageCount);
    // A frame is composed onto the logical screen; one that reaches outside it makes the image
    // the decoder produces larger, so its size counts.
    const std::int64_t left = le16(&descriptor[1]);
    const std::int64_t top = le16(&descriptor[3]);
    // On a screen 100 wide, an image 50 wide placed at 80 reaches 130, so 130 is recorded. One
    // that stays inside is recorded with the screen's size, not its own.
    frames.sizes.push_back({std::max(screenWidth, left + le16(&descriptor[5])),
                            std::max(screenHeight, top + le16(&descriptor[7]))});
    // The 10-byte descriptor may be followed by a colour table of the image's own, sized like the
    // global one. Missing it would make the sub-block walk start in colour data.
    offset += 10;
    if (descriptor[9] & 0x80) offset += 3 * (std::int64_t{2} << (descriptor[9] & 0x07));
    auto next = skipSubBlocks(source, offset + 1);  // After the LZW minimum code size.
    if (!next) break;
    offset = *next;
  }
  if (frames.imageCount == 0) return std::nullopt;
  return frames;
}

// ---- ICO ----------------------------------------------------------------------------------

// The size of one icon image from its own data: an embedded PNG's header, or the device-
// independent bitmap header, whose height counts the colour rows and the mask rows.
std::optional<FrameSize> icoImageSize(ImageByteSource& source, std::int64_t offset) {
  std::array<std::uint8_t, 8> start{};
  if (!readAt(source, offset, start)) return std::nullopt;
  if (std::equal(pngSignature.begin(), pngSignature.end(), start.begin())) {
    return pngHeaderSize(source, offset);
  }
  // Twelve bytes reach the end of the sides in both the short and the long bitmap header.
  std::array<std::uint8_t, 12> dib{};
  if (!readAt(source, offset, dib)) return std::nullopt;
  const std::uint32_t headerSize = le32(&dib[0]);
  // The 12-byte header stores 16-bit sides, the longer ones 32-bit sides. In both, a stored height
  // of 64 stands for 32 visible rows.
  if (headerSize == 12) return FrameSize{le16(&dib[4]), le16(&dib[6]) / 2};
  if (headerSize < 40) return std::nullopt;
  const auto width = static_cast<std::int32_t>(le32(&dib[4]));
  const auto height = static_cast<std::int32_t>(le32(&dib[8]));
  // Widened before taking the absolute value, because the lowest 32-bit number has no positive
  // counterpart in 32 bits.
  const std::int64_t rows = std::abs(static_cast<std::int64_t>(height)) / 2;
  return FrameSize{width, rows};
}

std::optional<Frames> icoFrames(ImageByteSource& source, std::int64_t maximumImageCount) {
  std::array<std::uint8_t, 6> header{};
  if (!readAt(source, 0, header)) return std::nullopt;
  const std::int64_t count = le16(&header[4]);
  if (count == 0) return std::nullopt;
  // Tested before any entry is read, so an oversized directory costs one small read.
  if (count > maximumImageCount) return tooMany(maximumImageCount);
  Frames frames{count, {}};
  for (std::int64_t i = 0; i < count; ++i) {
    std::array<std::uint8_t, 16> entry{};
    if (!readAt(source, 6 + 16 * i, entry)) return std::nullopt;
    // The last four bytes of the 16-byte entry give the offset of the image data. The sides stored
    // in the entry itself are not used; they are single bytes and cannot express large icons. One
    // unreadable image makes the whole file give none.
    auto size = icoImageSize(source, le32(&entry[12]));
    if (!size) return std::nullopt;
    frames.sizes.push_back(*size);
  }
  return frames;
}

// ---- BMP ----------------------------------------------------------------------------------

std::optional<Frames> bmpFrames(ImageByteSource& source) {
  // The 14-byte file header plus the first 12 bytes of the bitmap header, which is enough to reach
  // the sides in either layout.
  std::array<std::uint8_t, 26> header{};
  if (!readAt(source, 0, header)) return std::nullopt;
  const std::uint32_t dibSize = le32(&header[14]);
  // The short header packs two 16-bit sides into the four bytes where longer headers keep a 32-bit
  // width.
  if (dibSize == 12) return singleFrame({le16(&header[18]), le16(&header[20])});
  if (dibSize < 16) return std::nullopt;
  // A negative height marks rows stored top to bottom; the image is as high either way.
  const auto width = static_cast<std::int32_t>(le32(&header[18]));
  const auto height = static_cast<std::int32_t>(le32(&header[22]));
  return singleFrame({width, std::abs(static_cast<std::int64_t>(height))});
}

// ---- TIFF ---------------------------------------------------------------------------------

std::optional<Frames> tiffFrames(ImageByteSource& source, std::int64_t maximumImageCount) {
  std::array<std::uint8_t, 8> header{};
  if (!readAt(source, 0, header)) return std::nullopt;
  // The first byte selects the byte order for the whole file. Every later number has to go through
  // the two lambdas below, as a direct le or be call would misread half of the files.
  const bool little = header[0] == 'I';
  auto u16 = [little](Bytes p) { return little ? le16(p) : be16(p); };
  auto u32 = [little](Bytes p) { return little ? le32(p) : be32(p); };
  Frames frames;
  // Every directory is one image; a chain that loops back is cut off by the image maximum.
  for (std::int64_t directory = u32(&header[4]); directory != 0;) {
    if (++frames.imageCount > maximumImageCount) return tooMany(maximumImageCount);
    std::array<std::uint8_t, 2> countBytes{};
    if (!readAt(source, directory, countBytes)) return std::nullopt;
    const std::int64_t entries = u16(countBytes.data());
    FrameSize size;
    for (std::int64_t i = 0; i < entries; ++i) {
      std::array<std::uint8_t, 12> entry{};
      // A directory is a 2-byte count, 12 bytes per entry and the 4-byte offset of the next
      // directory. With 10 entries that offset sits 122 bytes in.
      if (!readAt(source, directory + 2 + 12 * i, entry)) return std::nullopt;
      const std::uint16_t tag = u16(&entry[0]);
      // Tag 256 is the image width and 257 the image height.
      if (tag != 256 && tag != 257) continue;
      const std::uint16_t type = u16(&entry[2]);
      std::int64_t value = 0;
      // A 16-bit value fills the first two bytes of the four-byte field. In a big-endian file, 01
      // 00 00 00 is 256 read this way but 16777216 read as 32 bits. Types other than these two
      // leave the value 0.
      if (type == 3) {
        value = u16(&entry[8]);
      } else if (type == 4) {
        value = u32(&entry[8]);
      }
      (tag == 256 ? size.width : size.height) = value;
    }
    // Pushed for every directory, even one without size tags, so the list stays as long as the
    // image count.
    frames.sizes.push_back(size);
    std::array<std::uint8_t, 4> next{};
    if (!readAt(source, directory + 2 + 12 * entries, next)) return std::nullopt;
    directory = u32(next.data());
  }
  if (frames.imageCount == 0) return std::nullopt;
  return frames;
}

// ---- WebP ---------------------------------------------------------------------------------

std::optional<FrameSize> webpStillSize(ImageByteSource& source, std::int64_t chunk) {
  // Takes the offset of a chunk head; the bitstream follows its 8 bytes. Only the two still-image
  // chunk types give a size.
  std::array<std::uint8_t, 8> head{};
  if (!readAt(source, chunk, head)) return std::nullopt;
  if (equals(&head[0], "VP8 ")) {
    // Frame tag (3 bytes, a key frame has bit 0 clear), start code, then the 14-bit sides.
    std::array<std::uint8_t, 10> data{};
    if (!readAt(source, chunk + 8, data)) return std::nullopt;
    if ((data[0] & 0x01) != 0 || data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) {
      return std::nullopt;
    }
    // The top two bits of each field are a scaling hint for display and are masked off.
    return FrameSize{le16(&data[6]) & 0x3FFF, le16(&data[8]) & 0x3FFF};
  }
  if (equals(&head[0], "VP8L")) {
    // Signature byte, then the sides less one in 14 bits each.
    std::array<std::uint8_t, 5> data{};
    if (!readAt(source, chunk + 8, data) || data[0] != 0x2F) return std::nullopt;
    const std::uint32_t bits = le32(&data[1]);
    // The width takes the low 14 bits and the height the next 14. Stored values of 99 and 49 mean
    // 100 by 50.
    return FrameSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  return std::nullopt;
}

std::optional<Frames> webpFrames(ImageByteSource& source, std::int64_t maximumImageCount) {
  // Thirty bytes cover the 12-byte RIFF header, the VP8X chunk head and its 10 bytes of flags and
  // canvas sides.
  std::array<std::uint8_t, 30> head{};
  if (!readAt(source, 0, head) || !equals(&head[12], "VP8X")) {
    // A simple file: its one chunk is the image (the smallest are shorter than 30 bytes).
    auto size = webpStillSize(source, 12);
    if (!size) return std::nullopt;
    return singleFrame(*size);
  }
  const bool animated = (head[20] & 0x02) != 0;
  // The sides are stored less one in 24 bits, so 799 means 800. The cast to 64 bits comes before
  // the addition.
  const FrameSize canvas{std::int64_t{le24(&head[24])} + 1, std::int64_t{le24(&head[27])} + 1};
  if (!animated) return singleFrame(canvas);
  // Animation frames are ANMF chunks; a frame reaching outside the canvas enlarges what the
  // decoder produces, so its size counts.
  Frames frames;
  std::int64_t offset = 12;
  // The RIFF size does not count the first 8 bytes, so they are added back. Taking the smaller end
  // keeps the walk inside both the file and the container, and data after the container is
  // ignored.
  const std::int64_t end = std::min<std::int64_t>(source.size(), std::int64_t{le32(&head[4])} + 8);
  for (int walked = 0; offset + 8 <= end; ++walked) {
    if (walked >= maximumStructureCount) return std::nullopt;
    std::array<std::uint8_t, 20> chunk{};
    // Twenty bytes hold a chunk head and the frame fields of an ANMF chunk. A short chunk at the
    // end of the file may have fewer, so the 8-byte head is tried alone, which is enough to skip
    // it.
    const bool whole = readAt(source, offset, chunk);
    std::array<std::uint8_t, 8> chunkHead{};
    if (!whole && !readAt(source, offset, chunkHead)) return std::nullopt;
    Bytes bytes = whole ? chunk.data() : chunkHead.data();
    const std::uint32_t length = le32(&bytes[4]);
    if (equals(bytes, "ANMF")) {
      if (!whole || length < 16) return std::nullopt;
      if (++frames.imageCount > maximumImageCount) return tooMany(maximumImageCount);
      // Offsets are stored halved and sides less one. A stored left of 10 and width of 99 put the
      // right edge at 20 + 100 = 120.
      const std::int64_t left = std::int64_t{le24(&chunk[8])} * 2;
      const std::int64_t top = std::int64_t{le24(&chunk[11])} * 2;
      const std::int64_t width = std::int64_t{le24(&chunk[14])} + 1;
      const std::int64_t height = std::int64_t{le24(&chunk[17])} + 1;
      frames.sizes.push_back(
          {std::max(canvas.width, left + width), std::max(canvas.height, top + height)});
    }
    // Chunks are padded to an even length and the padding is not part of the stored size. A length
    // of 5 moves on by 8 + 5 + 1 = 14.
    offset += 8 + std::int64_t{length} + (length & 1);
  }
  // The animation flag promises frames, so a file that sets it without holding any gives none and
  // does not fall back to the canvas.
  if (frames.imageCount == 0) return std::nullopt;
  return frames;
}

// ---- Boxes of the HEIF family and JPEG 2000 -----------------------------------------------

struct Box {
  std::string type;
  std::int64_t payload = 0;  // offset of the content after the header
  std::int64_t end = 0;      // offset after the box
};

// The boxes laid out one after the other from `offset` up to `end`. None when a box header is
// malformed or runs past `end`, or when there are more boxes than a real file holds.
std::optional<std::vector<Box>> boxesIn(ImageByteSource& source, std::int64_t offset,
                                        std::int64_t end) {
  // Each box ends where the next begins and none passes the given end, so passing a box's payload
  // and end back in keeps its children inside it. Fewer than 8 bytes left over are ignored.
  std::vector<Box> boxes;
  while (offset + 8 <= end) {
    if (static_cast<int>(boxes.size()) >= maximumStructureCount) return std::nullopt;
    std::array<std::uint8_t, 8> head{};
    if (!readAt(source, offset, head)) return std::nullopt;
    std::uint64_t size = be32(&head[0]);
    std::int64_t headerSize = 8;
    // A size of 1 means the real size follows as 64 bits, making the header 16 bytes long. A size
    // of 0 means the box runs to the end of the enclosing range.
    if (size == 1) {
      std::array<std::uint8_t, 8> large{};
      if (!readAt(source, offset + 8, large)) return std::nullopt;
      size = be64(large.data());
      headerSize = 16;
    } else if (size == 0) {
      size = static_cast<std::uint64_t>(end - offset);
    }
    // Compared as unsigned before any cast, so a 64-bit size too large for a signed offset is
    // refused here. The lower bound also guarantees that the walk moves forward and that the
    // payload does not start behind the box's end.
    if (size < static_cast<std::uint64_t>(headerSize) ||
        size > static_cast<std::uint64_t>(end - offset)) {
      return std::nullopt;
    }
    Box box{std::string(reinterpret_cast<const char*>(&head[4]), 4), offset + headerSize,
            offset + static_cast<std::int64_t>(size)};
    offset = box.end;
    boxes.push_back(std::move(box));
  }
  return boxes;
}

// Gives the first box of the type, or null. The pointer leads into the vector, so the vector must
// stay alive and unchanged while it is used.
const Box* findBox(const std::vector<Box>& boxes, std::string_view type) {
  for (const auto& box : boxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

// The children of a full box (version and flags come first).
std::optional<std::vector<Box>> fullBoxChildren(ImageByteSource& source, const Box& box,
                                                std::int64_t skip = 0) {
  // The extra skip passes over fixed fields between the flags and the first child. If the box is
  // too short for them, the range is empty and so is the list.
  return boxesIn(source, box.payload + 4 + skip, box.end);
}

std::optional<std::array<std::uint8_t, 4>> versionAndFlags(ImageByteSource& source,
                                                           const Box& box) {
  // Byte 0 is the version and bytes 1 to 3 are the flags, so callers test the lowest flag bits in
  // byte 3.
  std::array<std::uint8_t, 4> v{};
  if (!readAt(source, box.payload, v)) return std::nullopt;
  return v;
}

// What the meta box of a HEIF-family file says about its items.
struct HeifItems {
  // Stays 0 when the file names no primary item; heifFrames then puts an item first only if it
  // really has that id.
  std::uint32_t primary = 0;
  std::vector<std::uint32_t> order;  // image items in iinf order
  // Hidden items stay in the order list as well and are filtered out when the frames are gathered.
  std::set<std::uint32_t> hidden;
  std::set<std::uint32_t> notTopLevel;  // thumbnails, auxiliary images, derivation inputs
  // An item without an entry has no known size, which does not stop it from being counted.
  std::map<std::uint32_t, FrameSize> sizes;
};

// Separates pictures from items such as metadata, which share the same item list and must not be
// counted as images.
bool isImageItemType(std::string_view type) {
  static constexpr std::string_view types[] = {"hvc1", "av01", "grid", "iden", "iovl",
                                               "jpeg", "avc1", "unci", "j2k1"};
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

bool readItemInfos(ImageByteSource& source, const Box& iinf, HeifItems& items) {
  auto vf = versionAndFlags(source, iinf);
  if (!vf) return false;
  // The children follow an entry count of 2 bytes in version 0 and 4 bytes in later ones. The
  // count is only skipped, since the boxes themselves show how many entries there are.
  auto children = fullBoxChildren(source, iinf, (*vf)[0] == 0 ? 2 : 4);
  if (!children) return false;
  for (const auto& infe : *children) {
    if (infe.type != "infe") continue;
    // The version 3 layout needs 14 bytes and version 2 only 12. The shorter read covers an entry
    // that ends less than 14 bytes before the end of the source.
    std::array<std::uint8_t, 14> head{};
    if (!readAt(source, infe.payload, head)) {
      std::array<std::uint8_t, 12> shortHead{};
      if (!readAt(source, infe.payload, shortHead)) return false;
      std::copy(shortHead.begin(), shortHead.end(), head.begin());
    }
    const int version = head[0];
    if (version < 2) continue;  // Old entries name no item type.
    const bool hidden = (head[3] & 0x01) != 0;
    std::uint32_t id;
    Bytes type;
    // Version 3 widens the id from 2 to 4 bytes, which moves the type from byte 8 to byte 10; two
    // bytes of protection index lie between them.
    if (version == 2) {
      id = be16(&head[4]);
      type = &head[8];
    } else {
      id = be32(&head[4]);
      type = &head[10];
    }
    if (!isImageItemType(std::string_view(reinterpret_cast<const char*>(type), 4))) continue;
    items.order.push_back(id);
    if (hidden) items.hidden.insert(id);
  }
  return true;
}

bool readItemReferences(ImageByteSource& source, const Box& iref, HeifItems& items) {
  auto vf = versionAndFlags(source, iref);
  if (!vf) return false;
  // Version 0 stores item ids in 2 bytes, later versions in 4. This width applies to the source id
  // and to all target ids.
  const bool wide = (*vf)[0] != 0;
  auto children = fullBoxChildren(source, iref);
  if (!children) return false;
  const int idBytes = wide ? 4 : 2;
  auto idAt = [&](std::int64_t offset) -> std::optional<std::uint32_t> {
    std::array<std::uint8_t, 4> b{};
    if (!source.read(offset, std::span(b.data(), static_cast<std::size_t>(idBytes)))) {
      return std::nullopt;
    }
    return wide ? be32(b.data()) : be16(b.data());
  };
  for (const auto& reference : *children) {
    auto from = idAt(reference.payload);
    std::array<std::uint8_t, 2> countBytes{};
    if (!from || !readAt(source, reference.payload + idBytes, countBytes)) return false;
    const int count = be16(countBytes.data());
    // The direction matters. A thumbnail or auxiliary image points at its master, so the source is
    // left out. A derived image points at its inputs, so the targets are: for a grid 5 built from
    // tiles 1 to 4, the tiles are dropped and 5 stays.
    if (reference.type == "thmb" || reference.type == "auxl") items.notTopLevel.insert(*from);
    if (reference.type != "dimg") continue;
    for (int i = 0; i < count; ++i) {
      auto to = idAt(reference.payload + idBytes + 2 + std::int64_t{i} * idBytes);
      if (!to) return false;
      items.notTopLevel.insert(*to);
    }
  }
  return true;
}

// Sizes are found in two steps: ipco holds a numbered list of properties, and ipma ties item ids
// to numbers in it. Only the ispe property, which holds width and height, is used.
bool readItemProperties(ImageByteSource& source, const Box& iprp, HeifItems& items) {
  auto children = boxesIn(source, iprp.payload, iprp.end);
  if (!children) return false;
  const Box* ipco = findBox(*children, "ipco");
  // Without a property list there are no sizes to learn, which is not an error; the items are
  // still counted.
  if (!ipco) return true;
  auto properties = boxesIn(source, ipco->payload, ipco->end);
  if (!properties) return false;
  for (const auto& ipma : *children) {
    if (ipma.type != "ipma") continue;
    auto vf = versionAndFlags(source, ipma);
    std::array<std::uint8_t, 4> countBytes{};
    if (!vf || !readAt(source, ipma.payload + 4, countBytes)) return false;
    const std::uint32_t entries = be32(countBytes.data());
    // The entry count comes straight from the file and drives the loop below, so it is bounded
    // first.
    if (entries > static_cast<std::uint32_t>(maximumStructureCount)) return false;
    // The version decides the width of the item ids and the lowest flag bit that of the property
    // numbers. A wrong width would shift every entry after the first.
    const int idBytes = (*vf)[0] < 1 ? 2 : 4;
    const int indexBytes = ((*vf)[3] & 0x01) ? 2 : 1;
    std::int64_t offset = ipma.payload + 8;
    for (std::uint32_t e = 0; e < entries; ++e) {
      std::array<std::uint8_t, 5> head{};
      // Reads the id and the one-byte association count together, at most 5 bytes, which is what
      // the array holds.
      if (!source.read(offset, std::span(head.data(), static_cast<std::size_t>(idBytes + 1)))) {
        return false;
      }
      const std::uint32_t id = idBytes == 2 ? be16(head.data()) : be32(head.data());
      const int associations = head[static_cast<std::size_t>(idBytes)];
      offset += idBytes + 1;
      for (int a = 0; a < associations; ++a, offset += indexBytes) {
        std::array<std::uint8_t, 2> index{};
        if (!source.read(offset, std::span(index.data(), static_cast<std::size_t>(indexBytes)))) {
          return false;
        }
        // The top bit marks a property as essential and is not part of the number. A byte of 0x83
        // names property 3, found at position 2 of the list.
        const int property = indexBytes == 2 ? (be16(index.data()) & 0x7FFF) : (index[0] & 0x7F);
        // Numbers start at 1, and 0 means no property. Numbers past the list are skipped, and the
        // loop header still advances the offset on this continue.
        if (property < 1 || property > static_cast<int>(properties->size())) continue;
        const Box& box = (*properties)[static_cast<std::size_t>(property - 1)];
        // The first size found for an item is kept, and later ones are not read.
        if (box.type != "ispe" || items.sizes.contains(id)) continue;
        std::array<std::uint8_t, 12> ispe{};
        if (!readAt(source, box.payload, ispe)) return false;
        items.sizes[id] = FrameSize{be32(&ispe[4]), be32(&ispe[8])};
      }
    }
  }
  return true;
}

// Each child box is optional and leaves its part of the result empty when absent, but one that is
// present and malformed makes the whole result none.
std::optional<HeifItems> readHeifItems(ImageByteSource& source, const Box& meta) {
  auto children = fullBoxChildren(source, meta);
  if (!children) return std::nullopt;
  HeifItems items;
  if (const Box* pitm = findBox(*children, "pitm")) {
    // The item id is 2 bytes in version 0 and 4 in later ones, so the box content is 6 or 8 bytes
    // long. The 6-byte read serves a box at the very end of the source.
    std::array<std::uint8_t, 8> b{};
    std::array<std::uint8_t, 6> shortB{};
    if (readAt(source, pitm->payload, b)) {
      items.primary = b[0] == 0 ? be16(&b[4]) : be32(&b[4]);
    } else if (readAt(source, pitm->payload, shortB)) {
      items.primary = be16(&shortB[4]);
    } else {
      return std::nullopt;
    }
  }
  if (const Box* iinf = findBox(*children, "iinf"); iinf && !readItemInfos(source, *iinf, items)) {
    return std::nullopt;
  }
  if (const Box* iref = findBox(*children, "iref");
      iref && !readItemReferences(source, *iref, items)) {
    return std::nullopt;
  }
  if (const Box* iprp = findBox(*children, "iprp");
      iprp && !readItemProperties(source, *iprp, items)) {
    return std::nullopt;
  }
  return items;
}

// The frames of an image sequence: the first picture or video track's sample count, each of
// the track's size. A fractional track size has no integral pixel size and is given as 0.
std::optional<Frames> heifSequenceFrames(ImageByteSource& source, const Box& moov,
                                         std::int64_t maximumImageCount) {
  auto tracks = boxesIn(source, moov.payload, moov.end);
  if (!tracks) return std::nullopt;
  for (const auto& trak : *tracks) {
    if (trak.type != "trak") continue;
    auto parts = boxesIn(source, trak.payload, trak.end);
    if (!parts) return std::nullopt;
    const Box* tkhd = findBox(*parts, "tkhd");
    const Box* mdia = findBox(*parts, "mdia");
    if (!tkhd || !mdia) continue;
    auto media = boxesIn(source, mdia->payload, mdia->end);
    if (!media) return std::nullopt;
    const Box* hdlr = findBox(*media, "hdlr");
    std::array<std::uint8_t, 12> handler{};
    // A track whose kind cannot be told is passed over. Once a picture or video track is found the
    // search is settled, and a missing table below gives none instead of trying the next track.
    if (!hdlr || !readAt(source, hdlr->payload, handler)) continue;
    if (!equals(&handler[8], "pict") && !equals(&handler[8], "vide")) continue;
    const Box* minf = findBox(*media, "minf");
    if (!minf) return std::nullopt;
    auto info = boxesIn(source, minf->payload, minf->end);
    const Box* stbl = info ? findBox(*info, "stbl") : nullptr;
    if (!stbl) return std::nullopt;
    auto table = boxesIn(source, stbl->payload, stbl->end);
    const Box* stsz = table ? findBox(*table, "stsz") : nullptr;
    // The sample size box holds version and flags, a common sample size and then the sample count
    // at byte 8. The per-sample sizes after it are not needed.
    std::array<std::uint8_t, 12> sampleSizes{};
    if (!stsz || !readAt(source, stsz->payload, sampleSizes)) return std::nullopt;
    const std::int64_t count = be32(&sampleSizes[8]);
    if (count == 0) return std::nullopt;
    if (count > maximumImageCount) return tooMany(maximumImageCount);
    auto vf = versionAndFlags(source, *tkhd);
    if (!vf) return std::nullopt;
    std::array<std::uint8_t, 8> dimensions{};
    // The track's sides close the header. Version 1 widens two times and the duration from 4 to 8
    // bytes each, which moves the sides 12 bytes further, from 76 to 88.
    if (!readAt(source, tkhd->payload + ((*vf)[0] == 1 ? 88 : 76), dimensions)) {
      return std::nullopt;
    }
    auto integral = [](std::uint32_t fixed) -> std::int64_t {
      // The value is fixed point with 16 fraction bits: 0x02800000 is 640, while 0x02808000 is
      // 640.5 and gives 0.
      return (fixed & 0xFFFF) != 0 ? 0 : std::int64_t{fixed >> 16};
    };
    const FrameSize size{integral(be32(&dimensions[0])), integral(be32(&dimensions[4]))};
    return Frames{count, std::vector<FrameSize>(static_cast<std::size_t>(count), size)};
  }
  return std::nullopt;
}

// Still images listed in the meta box take precedence. The moov sequence is used only when there
// is no meta box or none of its images is top level.
std::optional<Frames> heifFrames(ImageByteSource& source, std::int64_t maximumImageCount) {
  auto top = boxesIn(source, 0, source.size());
  if (!top) return std::nullopt;
  if (const Box* meta = findBox(*top, "meta")) {
    auto items = readHeifItems(source, *meta);
    if (!items) return std::nullopt;
    std::vector<std::uint32_t> images;
    auto isTopLevel = [&](std::uint32_t id) {
      return !items->hidden.contains(id) && !items->notTopLevel.contains(id);
    };
    // The primary image goes first, provided it is an image item and top level. With the order 1,
    // 2, 3 and primary 2, the frames come out as 2, 1, 3.
    if (std::find(items->order.begin(), items->order.end(), items->primary) != items->order.end() &&
        isTopLevel(items->primary)) {
      images.push_back(items->primary);
    }
    for (auto id : items->order) {
      if (id != items->primary && isTopLevel(id)) images.push_back(id);
    }
    if (!images.empty()) {
      const auto count = static_cast<std::int64_t>(images.size());
      if (count > maximumImageCount) return tooMany(maximumImageCount);
      Frames frames{count, {}};
      for (auto id : images) {
        auto size = items->sizes.find(id);
        // A missing size is filled with a default FrameSize to keep the list in step with the
        // count.
        frames.sizes.push_back(size == items->sizes.end() ? FrameSize{} : size->second);
      }
      return frames;
    }
  }
  if (const Box* moov = findBox(*top, "moov")) {
    return heifSequenceFrames(source, *moov, maximumImageCount);
  }
  return std::nullopt;
}

std::string_view heifFamilyType(ImageByteSource& source) {
  std::array<std::uint8_t, 8> head{};
  if (!readAt(source, 0, head) || !equals(&head[4], "ftyp")) return {};
  const std::uint32_t size = be32(&head[0]);
  // A brand list longer than this is not a real file type box.
  constexpr std::uint32_t largestFileTypeBox = 1024;
  // Sixteen bytes are the box header, the major brand and the minor version, the least a file type
  // box can hold. The bounds also limit the allocation below.
  if (size < 16 || size > largestFileTypeBox) return {};
  std::vector<std::uint8_t> box(size);
  if (!source.read(0, box)) return {};
  std::vector<std::string> brands{std::string(reinterpret_cast<const char*>(&box[8]), 4)};
  // Compatible brands start at byte 16; the minor version at 12 is no brand and is left out. The
  // major brand is always element 0.
  for (std::uint32_t at = 16; at + 4 <= size; at += 4) {
    brands.emplace_back(reinterpret_cast<const char*>(&box[at]), 4);
  }
  auto isAny = [](const std::string& brand, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), brand) != list.end();
  };
  auto has = [&](std::initializer_list<std::string_view> list) {
    return std::any_of(brands.begin(), brands.end(),
                       [&](const std::string& b) { return isAny(b, list); });
  };
  const std::initializer_list<std::string_view> avifBrands = {"avif", "avis"};
  const std::initializer_list<std::string_view> heicBrands = {"heic", "heix", "heim", "heis",
                                                              "hevc", "hevx", "hevm", "hevs"};
  const std::initializer_list<std::string_view> heifBrands = {"mif1", "msf1"};
  if (isAny(brands[0], avifBrands)) return TypeIdentifier::avif;
  if (isAny(brands[0], heicBrands)) return TypeIdentifier::heic;
  // These brands name only the container, so the other brands are asked for the coding. A major
  // brand mif1 with avif in the list gives AVIF, and with neither family in it the general type is
  // used.
  if (isAny(brands[0], heifBrands)) {
    if (has(avifBrands)) return TypeIdentifier::avif;
    if (has(heicBrands)) return TypeIdentifier::heic;
    return TypeIdentifier::heif;
  }
  return {};
}

constexpr std::array<std::uint8_t, 12> jp2Signature = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ',
                                                       0x0D, 0x0A, 0x87, 0x0A};
constexpr std::array<std::uint8_t, 4> j2kSignature = {0xFF, 0x4F, 0xFF, 0x51};

std::optional<FrameSize> codestreamSize(ImageByteSource& source, std::int64_t offset) {
  std::array<std::uint8_t, 24> siz{};
  if (!readAt(source, offset, siz)) return std::nullopt;
  if (!std::equal(j2kSignature.begin(), j2kSignature.end(), siz.begin())) return std::nullopt;
  const std::uint32_t width = be32(&siz[8]), height = be32(&siz[12]);
  const std::uint32_t left = be32(&siz[16]), top = be32(&siz[20]);
  // The picture is the grid's extent less its offset: an extent of 1000 with an offset of 200 is
  // 800 wide. Refusing an offset at or past the extent keeps the unsigned subtraction from
  // wrapping and the sides above zero.
  if (left >= width || top >= height) return std::nullopt;
  return FrameSize{width - left, height - top};
}

std::optional<Frames> jpeg2000Frames(ImageByteSource& source) {
  std::array<std::uint8_t, 12> head{};
  if (!readAt(source, 0, head)) return std::nullopt;
  // A bare codestream has no boxes around it and is read directly. Anything else is walked as
  // boxes down to the image header inside jp2h.
  if (std::equal(j2kSignature.begin(), j2kSignature.end(), head.begin())) {
    auto size = codestreamSize(source, 0);
    if (!size) return std::nullopt;
    return singleFrame(*size);
  }
  auto top = boxesIn(source, 0, source.size());
  if (!top) return std::nullopt;
  const Box* header = findBox(*top, "jp2h");
  if (!header) return std::nullopt;
  auto children = boxesIn(source, header->payload, header->end);
  const Box* ihdr = children ? findBox(*children, "ihdr") : nullptr;
  std::array<std::uint8_t, 8> dimensions{};
  if (!ihdr || !readAt(source, ihdr->payload, dimensions)) return std::nullopt;
  // The image header stores the height before the width.
  return singleFrame({be32(&dimensions[4]), be32(&dimensions[0])});
}

}  // namespace

std::string_view typeIdentifier(ImageByteSource& source) {
  std::array<std::uint8_t, 16> head{};
  // Files shorter than 16 bytes are still examined, with the rest of the buffer left zero. Each
  // test below therefore needs its own length check.
  const std::int64_t available = std::min<std::int64_t>(source.size(), 16);
  if (available < 2 || !source.read(0, std::span(head.data(), static_cast<std::size_t>(available)))) {
    return {};
  }
  Bytes p = head.data();
  auto starts = [&](std::initializer_list<std::uint8_t> bytes) {
    // Without this check the zero filling could complete a signature: a 3-byte file of 0, 0, 1
    // would match the four bytes 0, 0, 1, 0.
    if (static_cast<std::int64_t>(bytes.size()) > available) return false;
    return std::equal(bytes.begin(), bytes.end(), p);
  };
  if (available >= 8 && std::equal(pngSignature.begin(), pngSignature.end(), p)) {
    return TypeIdentifier::png;
  }
  if (starts({0xFF, 0xD8, 0xFF})) return TypeIdentifier::jpeg;
  if (available >= 6 && (equals(p, "GIF87a") || equals(p, "GIF89a"))) return TypeIdentifier::gif;
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return TypeIdentifier::tiff;
  // Two letters are a weak signature, so the 14 bytes of a full file header are required too.
  if (starts({'B', 'M'}) && available >= 14) return TypeIdentifier::bmp;
  if (starts({0, 0, 1, 0})) return TypeIdentifier::ico;
  if (available >= 16 && equals(p, "RIFF") && equals(p + 8, "WEBP")) return TypeIdentifier::webp;
  if (available >= 12 && std::equal(jp2Signature.begin(), jp2Signature.end(), p)) {
    return TypeIdentifier::jpeg2000;
  }
  if (starts({0xFF, 0x4F, 0xFF, 0x51})) return TypeIdentifier::jpeg2000;
  // Comes last because it needs further reads to examine the brands. It gives an empty view for a
  // file it does not know, which readFrames answers with none.
  return heifFamilyType(source);
}

// The type is expected to be the one typeIdentifier gave for the same source, as several readers,
// such as those for JPEG and GIF, do not check the signature again.
std::optional<Frames> readFrames(ImageByteSource& source, std::string_view type,
                                 std::int64_t maximumImageCount) {
  if (maximumImageCount < 1) maximumImageCount = 1;
  // The maximum is held between 1 and 4096, and the count reported for too many images follows the
  // clamped value. A caller that passes 10000 gets 4097 for a GIF with 5000 images.
  maximumImageCount = std::min<std::int64_t>(maximumImageCount, maximumStructureCount);
  if (type == TypeIdentifier::png) return pngFrames(source, maximumImageCount);
  if (type == TypeIdentifier::jpeg) return jpegFrames(source);
  if (type == TypeIdentifier::gif) return gifFrames(source, maximumImageCount);
  if (type == TypeIdentifier::tiff) return tiffFrames(source, maximumImageCount);
  if (type == TypeIdentifier::bmp) return bmpFrames(source);
  if (type == TypeIdentifier::ico) return icoFrames(source, maximumImageCount);
  if (type == TypeIdentifier::webp) return webpFrames(source, maximumImageCount);
  if (type == TypeIdentifier::heic || type == TypeIdentifier::heif ||
      type == TypeIdentifier::avif) {
    return heifFrames(source, maximumImageCount);
  }
  if (type == TypeIdentifier::jpeg2000) return jpeg2000Frames(source);
  return std::nullopt;
}

}  // namespace kvn::ImageHeaderReader
