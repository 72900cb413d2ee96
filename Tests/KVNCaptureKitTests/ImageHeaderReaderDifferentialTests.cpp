/*
 * Holds our header reader to the answers of gdk-pixbuf, an independent reader of the same formats.
 * A table gives for each case the bytes, the reading we expect from our own reader and how
 * gdk-pixbuf relates to it. The test reads the bytes from memory with our reader, then writes them
 * to a scratch file for gdk-pixbuf, unless the row says it has no loader. Where the readers differ
 * by design, the row also pins gdk-pixbuf's answer, so a change on either side fails the test. A
 * last pass over the fixture folders demands a row for each image file, so a new fixture cannot go
 * unchecked.
 */
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Support/SourcePaths.hpp"
#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/ImageByteSource.hpp"
#include "KVNCaptureKit/Images/ImageHeaderReader.hpp"
#include "KVNCaptureKit/Images/ImageResourcePolicy.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using test::Bytes;
using FrameSize = ImageHeaderReader::FrameSize;
namespace Type = ImageHeaderReader::TypeIdentifier;

// What a reader makes of a file: its type, as our type identifier, and the pixel size of the
// image it reports.
struct Reading {
  std::string type;
  FrameSize size;

  // Compares type and size together. Through std::optional it also makes two refusals equal, and a
  // refusal unequal to any reading, which is what the table relies on.
  bool operator==(const Reading&) const = default;
};

// GoogleTest prints a failed comparison through this operator, also inside an optional. It is
// found by argument-dependent lookup, so it has to stay in the namespace of Reading.
std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  return out << reading.type << " " << reading.size.width << "×" << reading.size.height;
}

// gdk-pixbuf's format name for each of our types that it has a loader for on the systems we
// build on.
const std::map<std::string, std::string_view>& referenceFormats() {
  // Built on the first call and kept. The values are views, so the type identifiers they point to
  // must live as long as the map. A format listed here may not be used in a row marked
  // hasNoReader; the test checks that.
  static const std::map<std::string, std::string_view> formats = {
      {"png", Type::png},   {"jpeg", Type::jpeg}, {"gif", Type::gif},
      {"tiff", Type::tiff}, {"bmp", Type::bmp},   {"ico", Type::ico},
  };
  return formats;
}

// Searches the values, because the map is keyed by gdk-pixbuf's name while callers hold our type
// identifier.
bool referenceReads(std::string_view type) {
  return std::any_of(referenceFormats().begin(), referenceFormats().end(),
                     [&](const auto& format) { return format.second == type; });
}

// Our reading: the type the signature names and the first image's size, as the page-image
// policy asks for it. None when the headers are refused.
std::string_view ourType(const Bytes& bytes) {
  // The source ends with this function while the returned view lives on, so the view must not
  // point into the source. An empty view means that no known signature was found.
  auto source = ImageByteSource::memory(bytes);
  return ImageHeaderReader::typeIdentifier(*source);
}

// Refuses in two steps: first when the signature is unknown, then when the frames cannot be read.
// All frames up to the policy's maximum count are asked for although only the first is reported,
// so a file can be refused for what comes after its first frame, as in the fixture with the huge
// animation frame count.
std::optional<Reading> ourReading(const Bytes& bytes) {
  const std::string_view type = ourType(bytes);
  if (type.empty()) return std::nullopt;
  // A second source over the same bytes, so reading the frames does not depend on how far the type
  // check got in the first one.
  auto source = ImageByteSource::memory(bytes);
  const auto frames =
      ImageHeaderReader::readFrames(*source, type, ImageResourcePolicy::maximumImageCount);
  // The check for an empty list guards the access to the first size below.
  if (!frames || frames->sizes.empty()) return std::nullopt;
  // Sizes come in file order, so this is the first image and not the largest: an icon file holding
  // 16 × 16 and then 32 × 32 reads as 16 × 16.
  return Reading{std::string(type), frames->sizes[0]};
}

// gdk-pixbuf's reading of the file, through the call that stops at the size. A format we have
// no type for keeps gdk-pixbuf's name.
std::optional<Reading> referenceReading(const std::filesystem::path& path) {
  gint width = 0;
  gint height = 0;
  // Returns null when gdk-pixbuf does not recognise the file or cannot get its size. The format
  // object belongs to gdk-pixbuf and must not be freed here.
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  if (!format) return std::nullopt;
  // Unlike the format, the name is a fresh allocation that the caller has to free.
  gchar* name = gdk_pixbuf_format_get_name(format);
  const auto known = referenceFormats().find(name);
  // Translates gdk-pixbuf's name into our identifier so that the two readings can be compared
  // directly. Both branches copy the text into a std::string, which is why the name can be freed
  // right after.
  Reading reading{
      known == referenceFormats().end() ? std::string(name) : std::string(known->second),
      {width, height}};
  g_free(name);
  return reading;
}

// Selects which checks a row gets. With agrees, gdk-pixbuf's reading must equal ours; with
// differs, it must equal the one given in the row; with hasNoReader, gdk-pixbuf is not called.
enum class Reference {
  // gdk-pixbuf reads the same format and size, or refuses the file as we do.
  agrees,
  // gdk-pixbuf has no loader for the format; only our reader is checked.
  hasNoReader,
  // The readers differ by design; the row gives gdk-pixbuf's reading and the reason.
  differs,
};

// An aggregate whose last three fields have defaults, so a row of name, bytes and reading means
// that both readers agree. The name is the label in failure messages and, for a fixture, also the
// key by which the folder check finds its row.
struct Case {
  std::string name;                 // a builder's description, or a fixture's path
  Bytes bytes;
  // Checked for all rows, whatever the reference does.
  std::optional<Reading> ours;      // our reading, none: our reader refuses
  Reference reference = Reference::agrees;
  // Left empty in a differs row, it states that gdk-pixbuf refuses the file, as for the JPEG of
  // 65535 × 65535. Rows of the other kinds do not use it.
  std::optional<Reading> theirs{};  // with `differs`: gdk-pixbuf's reading
  std::string_view why{};           // with `differs`: the reason
};

// Takes 64-bit sides because one expected height is 2147483648, one more than a signed 32-bit
// integer can hold.
Reading reading(std::string_view type, std::int64_t width, std::int64_t height) {
  return Reading{std::string(type), {width, height}};
}

std::filesystem::path fixtures() { return kvn::test::fixturesDirectory(); }

// Loads the file's bytes while the table is being built. The relative path becomes the row's name,
// so it must be spelled as folder, slash, file name, exactly as the folder check at the end of the
// test puts it together.
Case fixture(const std::string& relativePath, std::optional<Reading> ours,
             Reference reference = Reference::agrees, std::optional<Reading> theirs = {},
             std::string_view why = {}) {
  return Case{relativePath, test::readFile(fixtures() / relativePath), std::move(ours), reference,
              std::move(theirs), why};
}

Bytes palettePNG() {
  // Two RGB entries, black and white. The header asks for 4 × 2 pixels of 8 bits with colour type
  // 3, which is palette. Each row is therefore a filter byte of 0 and four one-byte indices, 5
  // bytes a row and 10 in all: 0 1 0 1, then 1 0 1 0.
  Bytes palette = {0, 0, 0, 255, 255, 255};
  return test::makePNG(test::ihdr(4, 2, 8, 3), {0, 0, 1, 0, 1, 0, 1, 0, 1, 0},
                       {{"PLTE", palette}});
}

// A JPEG header with bytes that belong to no segment between the application segment and the
// frame header, as some writers leave them.
Bytes jpegWithStrayBytes(std::uint32_t width, std::uint32_t height, const Bytes& stray) {
  // The stray bytes must not form a marker of their own, or the readers would follow it. The rows
  // pass 0x00 0x12 0x34, which has no 0xFF, and 0xFF 0x00 0x12, where 0xFF followed by 0x00 names
  // no marker. In both cases the readers are expected to search on and find the 50 × 40 frame
  // header.
  Bytes bytes = test::jpegHeaderWithScan(width, height);
  bytes.insert(bytes.begin() + 20, stray.begin(), stray.end());
  return bytes;
}

// The same header with its frame header marked progressive.
Bytes progressiveJPEG(std::uint32_t width, std::uint32_t height) {
  Bytes bytes = test::jpegHeaderWithScan(width, height);
  bytes[22] = 0xC2;
  return bytes;
}

// A BMP with the 12-byte header of OS/2 1.x, whose sides are 16-bit.
Bytes os2BMP(std::uint16_t width, std::uint16_t height) {
  Bytes out;
  test::append(out, "BM");
  test::appendLE32(out, 26 + 3 * width * height);
  test::appendLE32(out, 0);
  // Pixel data starts at byte 26: the 14-byte file header plus the 12-byte header that follows.
  test::appendLE32(out, 26);
  // The header's own size comes first and tells a reader which layout follows. With 12, the sides
  // are the two 16-bit fields written next, not 32-bit ones.
  test::appendLE32(out, 12);
  test::appendLE16(out, width);
  test::appendLE16(out, height);
  test::appendLE16(out, 1);
  test::appendLE16(out, 24);
  // Four bytes a pixel are enough for 24-bit rows padded to a multiple of four. At 3 × 2, a row
  // holds 9 bytes and is padded to 12, so two rows take 24, which is 4 × 3 × 2.
  out.resize(out.size() + 4 * width * height, 0);
  return out;
}

// Returns the whole table by value, first the images built in code and then the fixture files. The
// order of the rows has no effect on the result. A new fixture needs a row in the second part,
// under its path.
std::vector<Case> cases() {
  const Bytes rgba = test::pngOf(test::solidBitmap(7, 5, {1, 2, 3, 255}));
  // Colour type 0 with 8 bits is one byte a pixel, so each of the two rows is a filter byte of 0
  // and three samples, 8 bytes in all.
  const Bytes grey = test::makePNG(test::ihdr(3, 2, 8, 0), {0, 9, 9, 9, 0, 9, 9, 9});
  // Four rows of a filter byte and six 4-byte pixels, 100 zero bytes. The added chunk announces
  // three frames, yet the size to report stays that of the header, 6 × 4.
  const Bytes apng = test::makePNG(test::ihdr(6, 4), Bytes(4 * (1 + 6 * 4), 0), {test::acTL(3)});
  // Some expected sizes are worked out rather than stored. A GIF frame of 8 × 8 placed at 2, 2
  // reaches 2 + 8 = 10 on both axes, so a 4 × 4 screen reads as 10 × 10. The lowest 32-bit height
  // has the magnitude 2147483648; the BMP row expects that number, while the icon row expects half
  // of it, 1073741824, since an icon's bitmap height also counts the mask rows.
  return {
      // ---- Built in code ------------------------------------------------------------------
      {"RGBA PNG", rgba, reading(Type::png, 7, 5)},
      {"greyscale PNG", grey, reading(Type::png, 3, 2)},
      {"palette PNG", palettePNG(), reading(Type::png, 4, 2)},
      {"interlaced 16-bit PNG header", test::makePNG(test::ihdr(9, 9, 16, 6, 1), Bytes(9, 0)),
       reading(Type::png, 9, 9)},
      {"animated PNG", apng, reading(Type::png, 6, 4)},
      {"PNG header of the largest sides the page policy takes", test::pngHeaderOnly(8192, 4882),
       reading(Type::png, 8192, 4882)},
      {"PNG header of 2^31 - 1 × 1", test::pngHeaderOnly(0x7FFFFFFF, 1),
       reading(Type::png, 0x7FFFFFFF, 1), Reference::differs, std::nullopt,
       "libpng refuses sides over its default limit of 1,000,000 pixels; the header is valid, so "
       "our reader gives its size and the policies refuse it"},
      {"baseline JPEG", test::jpegHeaderWithScan(640, 480), reading(Type::jpeg, 640, 480)},
      {"JPEG of 65535 × 65535", test::jpegHeaderWithScan(65535, 65535),
       reading(Type::jpeg, 65535, 65535), Reference::differs, std::nullopt,
       "libjpeg refuses sides over 65,500 pixels; the header is valid, so our reader gives its "
       "size and the policies refuse it"},
      {"JPEG with its height left to a later marker", test::jpegHeaderWithScan(640, 0),
       reading(Type::jpeg, 640, 0), Reference::differs, std::nullopt,
       "a height given by a DNL marker after the scan is not read by either; ours reports it as "
       "0, which every policy refuses"},
      {"JPEG header without a scan", test::jpegHeader(320, 200), reading(Type::jpeg, 320, 200),
       Reference::differs, std::nullopt,
       "libjpeg needs the start of scan before it reports the size; our reader stops at the "
       "frame header"},
      {"progressive JPEG", progressiveJPEG(300, 100), reading(Type::jpeg, 300, 100)},
      {"JPEG with stray bytes before its frame header", jpegWithStrayBytes(50, 40, {0, 0x12, 0x34}),
       reading(Type::jpeg, 50, 40)},
      {"JPEG with an 0xFF 0x00 pair before its frame header",
       jpegWithStrayBytes(50, 40, {0xFF, 0x00, 0x12}), reading(Type::jpeg, 50, 40)},
      {"GIF of one frame", test::gifFile(10, 6, {{0, 0, 10, 6}}), reading(Type::gif, 10, 6)},
      {"GIF of three frames", test::gifFile(12, 8, {{}, {1, 1, 4, 4}, {}}),
       reading(Type::gif, 12, 8)},
      {"GIF whose frame reaches outside the screen", test::gifFile(4, 4, {{2, 2, 8, 8}}),
       reading(Type::gif, 10, 10), Reference::differs, reading(Type::gif, 4, 4),
       "a frame outside the logical screen makes our decoded canvas larger, so our reader "
       "counts the area it reaches; gdk-pixbuf reports the screen alone"},
      {"GIF without a screen size", test::gifFile(0, 0, {{0, 0, 5, 3}}), reading(Type::gif, 5, 3),
       Reference::differs, std::nullopt,
       "gdk-pixbuf takes the 0 × 0 screen as the size and then refuses it; our reader counts the "
       "area each frame reaches, as for any frame outside the screen"},
      {"BMP", test::bmpHeader(30, 20), reading(Type::bmp, 30, 20)},
      {"OS/2 BMP", os2BMP(3, 2), reading(Type::bmp, 3, 2)},
      {"BMP stored top down", test::bmpHeader(10, -20), reading(Type::bmp, 10, 20)},
      {"ICO of one bitmap icon", test::icoWithBitmaps({{16, 16}}), reading(Type::ico, 16, 16)},
      {"ICO of two bitmap icons, the larger first", test::icoWithBitmaps({{32, 32}, {16, 16}}),
       reading(Type::ico, 32, 32)},
      {"ICO of two bitmap icons, the smaller first", test::icoWithBitmaps({{16, 16}, {32, 32}}),
       reading(Type::ico, 16, 16), Reference::differs, reading(Type::ico, 32, 32),
       "gdk-pixbuf shows the largest icon; our reader reports every icon in file order and the "
       "policies check them all"},
      {"ICO of a PNG icon", test::icoWithPNGs({{16, 16}}), reading(Type::ico, 16, 16),
       Reference::differs, std::nullopt,
       "gdk-pixbuf's icon loader reads only bitmap icons; our reader also reads embedded PNGs"},
      {"ICO of a 256 × 256 bitmap icon", test::icoWithBitmaps({{256, 256}}),
       reading(Type::ico, 256, 256)},
      {"TIFF", test::tiffImage({{5, 3}}), reading(Type::tiff, 5, 3)},
      {"TIFF of two pages", test::tiffImage({{6, 4}, {2, 2}}), reading(Type::tiff, 6, 4)},
      {"lossy WebP", test::webpLossy(320, 200), reading(Type::webp, 320, 200),
       Reference::hasNoReader},
      {"lossless WebP", test::webpLossless(64, 48), reading(Type::webp, 64, 48),
       Reference::hasNoReader},
      {"animated WebP", test::webpAnimated(100, 80, {{100, 80}, {50, 50}}),
       reading(Type::webp, 100, 80), Reference::hasNoReader},
      {"HEIC", test::heifFile("heic", 1, {{1, "hvc1", 4032, 3024}}),
       reading(Type::heic, 4032, 3024), Reference::hasNoReader},
      {"HEIF", test::heifFile("mif1", 1, {{1, "hvc1", 300, 200}}),
       reading(Type::heif, 300, 200), Reference::hasNoReader},
      {"AVIF", test::heifFile("avif", 1, {{1, "av01", 800, 600}}),
       reading(Type::avif, 800, 600), Reference::hasNoReader},
      {"JPEG 2000", test::jpeg2000File(640, 480), reading(Type::jpeg2000, 640, 480),
       Reference::hasNoReader},

      // ---- Fixture files ------------------------------------------------------------------
      fixture("images/two-colours-16x8.jpg", reading(Type::jpeg, 16, 8)),
      fixture("crashers/png-idat-overflow.png", reading(Type::png, 1, 1)),
      fixture("crashers/png-palette-index-out-of-range.png", reading(Type::png, 2, 1)),
      fixture("crashers/png-invalid-deflate.png", reading(Type::png, 8, 8)),
      fixture("crashers/png-iccp-bomb.png", reading(Type::png, 8, 8)),
      fixture("crashers/png-text-chunk-2gib.png", std::nullopt),
      fixture("crashers/png-ztxt-bomb.png", reading(Type::png, 8, 8)),
      fixture("crashers/png-bad-filter-type.png", reading(Type::png, 2, 2)),
      fixture("crashers/png-truncated-in-idat.png", reading(Type::png, 8, 8)),
      fixture("crashers/png-interlaced-short.png", reading(Type::png, 64, 64)),
      fixture("crashers/png-header-bomb-8192x12208.png", reading(Type::png, 8192, 12208)),
      fixture("crashers/png-chunk-length-overflow.png", std::nullopt),
      fixture("crashers/png-largest-sides.png", reading(Type::png, 0x7FFFFFFF, 0x7FFFFFFF),
              Reference::differs, std::nullopt,
              "libpng refuses sides over 1,000,000 pixels; ours gives the valid header's size "
              "and the policies refuse it"),
      fixture("crashers/png-zero-width.png", reading(Type::png, 0, 8), Reference::differs,
              std::nullopt, "libpng refuses the invalid header; ours gives the 0, which every "
              "policy refuses"),
      fixture("crashers/png-actl-huge-frame-count.png", std::nullopt, Reference::differs,
              reading(Type::png, 8, 8),
              "gdk-pixbuf shows the first frame; our reader stops counting frames past the "
              "maximum and refuses the file"),
      fixture("crashers/jpeg-huge-sof.jpg", reading(Type::jpeg, 65535, 65535),
              Reference::differs, std::nullopt,
              "libjpeg refuses sides over 65,500 pixels; ours gives the size and the policies "
              "refuse it"),
      fixture("crashers/jpeg-sof-without-scan.jpg", reading(Type::jpeg, 16, 16),
              Reference::differs, std::nullopt,
              "libjpeg needs the start of scan before it reports the size; our reader stops at "
              "the frame header"),
      fixture("crashers/jpeg-segment-length-past-end.jpg", std::nullopt),
      fixture("crashers/jpeg-fill-bytes-only.jpg", std::nullopt),
      fixture("crashers/gif-huge-screen.gif", reading(Type::gif, 65535, 65535)),
      fixture("crashers/gif-sub-block-past-end.gif", std::nullopt, Reference::differs,
              reading(Type::gif, 4, 4),
              "gdk-pixbuf reports the screen before it reads any block; our reader needs a "
              "frame, and the file ends inside the extension before it"),
      fixture("crashers/gif-many-frames.gif", std::nullopt, Reference::differs,
              reading(Type::gif, 4, 4),
              "gdk-pixbuf reports the screen; our reader stops counting frames past the "
              "maximum and refuses the file"),
      fixture("crashers/ico-count-65535.ico", std::nullopt),
      fixture("crashers/ico-offset-past-end.ico", std::nullopt),
      fixture("crashers/ico-dib-int-min-height.ico", reading(Type::ico, 16, 1073741824),
              Reference::differs, std::nullopt,
              "gdk-pixbuf refuses the negative bitmap height; ours gives its magnitude, halved "
              "for the mask rows, which the policies refuse"),
      fixture("crashers/bmp-int-min-height.bmp", reading(Type::bmp, 16, 2147483648),
              Reference::differs, std::nullopt,
              "gdk-pixbuf refuses the height; ours gives its magnitude, which the policies "
              "refuse"),
      fixture("crashers/tiff-directory-loop.tif", std::nullopt),
      fixture("crashers/tiff-entry-count-past-end.tif", std::nullopt),
      fixture("crashers/webp-chunk-size-overflow.webp", std::nullopt, Reference::hasNoReader),
      fixture("crashers/webp-vp8-bad-start-code.webp", std::nullopt, Reference::hasNoReader),
      fixture("crashers/heif-box-size-past-end.heic", std::nullopt, Reference::hasNoReader),
      fixture("crashers/heif-deeply-nested.heic", std::nullopt, Reference::hasNoReader),
      fixture("crashers/heif-ipma-huge-entry-count.heic", std::nullopt, Reference::hasNoReader),
      fixture("crashers/heif-largesize-zero.heic", std::nullopt, Reference::hasNoReader),
      fixture("crashers/jp2-offset-beyond-size.j2k", std::nullopt, Reference::hasNoReader),
  };
}

// Every case is read by our header reader and, through a file, by gdk-pixbuf; the two must
// agree unless the row says why not. Every fixture file has a row.
TEST(ImageHeaderReaderDifferential, AgreesWithGdkPixbufOverTheFixtureImages) {
  test::TemporaryDirectory scratch;
  // Copies of the names, because the table is a temporary that lasts only as long as the first
  // loop, while the folder check below still needs them.
  std::set<std::string> named;
  // Advances only for cases that are written to a file, so the number in a scratch file's name is
  // not the row's position in the table.
  int index = 0;
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    named.insert(c.name);
    const auto ours = ourReading(c.bytes);
    // Checks our reader against the literal in the row first, so a mistake shared by both readers
    // would still fail here.
    EXPECT_EQ(ours, c.ours);
    if (c.reference == Reference::hasNoReader) {
      // Our reader must still recognise the signature, even where the row expects a refusal. This
      // makes sure that a broken WebP or HEIF fixture is refused for its contents and not for an
      // unknown type.
      EXPECT_FALSE(ourType(c.bytes).empty());
      // Fails if the format is in the map of reference formats, so adding a loader there forces
      // these rows to be compared with gdk-pixbuf as well.
      EXPECT_FALSE(referenceReads(ourType(c.bytes))) << "a format the reference reads";
      continue;
    }
    // A numbered name without an extension avoids the slashes in fixture names and gives
    // gdk-pixbuf no hint of the format.
    const auto path = scratch / ("case-" + std::to_string(index++));
    test::writeFile(path, c.bytes);
    const auto theirs = referenceReading(path);
    if (c.reference == Reference::agrees) {
      // Two refusals count as agreement, since two empty optionals are equal.
      EXPECT_EQ(theirs, ours);
    } else {
      EXPECT_FALSE(c.why.empty());
      // Catches a row marked differs whose two stated readings are the same, for example when both
      // are left empty.
      EXPECT_NE(c.theirs, c.ours) << "a row that says the readers differ where they agree";
      // Pins what gdk-pixbuf does today. If another release of the library reads the file
      // differently, this fails and the row and its reason need another look.
      EXPECT_EQ(theirs, c.theirs);
    }
  }
  for (const char* folder : {"images", "crashers"}) {
    // Looks at the direct entries only; a subfolder would count as an entry that needs a row of
    // its own.
    for (const auto& entry : std::filesystem::directory_iterator(fixtures() / folder)) {
      // Notes kept beside the fixtures are not images and need no row.
      if (entry.path().extension() == ".md") continue;
      const std::string name = std::string(folder) + "/" + entry.path().filename().string();
      EXPECT_TRUE(named.contains(name)) << name << " has no row";
    }
  }
}

}  // namespace
}  // namespace kvn
