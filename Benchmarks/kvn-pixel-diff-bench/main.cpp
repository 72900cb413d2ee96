// kvn-pixel-diff-bench: the pixel difference of two stored captures, end to end, as the compare
// window and the site difference list run it: both PNG files decoded row by row at the compare
// view's load limits (1,280 pixels wide, long edge at most 50,000), drawn onto 600-pixel-wide
// white canvases and compared with threshold 40.
//
//   kvn-pixel-diff-bench [A.png B.png]
//
// Without files it makes two capture-like 1280 × 20,000 pages in a new temporary folder (removed
// at the end) that differ in one known band: rows 5,000 to 9,999 of the newer page are a darker
// copy of the older page's rows, a quarter of the page. One line goes to the standard output:
//
//   seconds=…         the whole comparison: opening and checking both files, decoding, drawing the
//                     canvases, comparing (best of three runs)
//   decode_seconds=…  the PNG decoding of the rows the comparison reads, alone (best of three)
//   diff_seconds=…    seconds − decode_seconds: drawing the canvases and comparing
//   ratio=…           the changed ratio; 0.25 for the generated pair
//   peak_mb=…         the peak extra resident memory of one comparison
//   canvas_mb=…       the size of one output picture, for the memory target (peak at most twice it)
//   odiff_seconds=…   the same pair compared by the odiff program (best of three), when it is found
//                     as $KVN_ODIFF or /tmp/odiff/node_modules/.bin/odiff; a program that is not
//                     part of the project, only a yardstick
//   speed_vs_odiff=…  seconds ÷ odiff_seconds; target at most 0.5

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CaptureLikeImage.hpp"
#include "KVNCaptureKit/Comparison/ImageDiff.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNCaptureKit/Images/ImageByteSource.hpp"
#include "Support/PeakMemory.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace {

using namespace kvn;
using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work, int runs = 3) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

ImageDiff::StoredImage stored(const std::filesystem::path& path) {
  return {.path = path, .maxPixelWidth = 1280, .absoluteMaxLongEdge = 50'000};
}

bool writePNG(const Bitmap& bitmap, const std::filesystem::path& path) {
  const auto png = CaptureImageEncoder::encodePNG(bitmap);
  if (!png) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return static_cast<bool>(out.flush());
}

// Two capture-like pages that differ in rows 5,000 to 9,999, a quarter of the page: the newer
// page has a solid magenta band there, a colour far from every pixel of the generated page.
bool makePair(const std::filesystem::path& older, const std::filesystem::path& newer) {
  auto page = bench::makeCaptureLikeImage(1280, 20'000, 7);
  if (!page || !writePNG(*page, older)) return false;
  for (std::int64_t y = 5'000; y < 10'000; ++y) {
    std::uint8_t* row = page->row(y);
    for (std::int64_t x = 0; x < page->width(); ++x) {
      row[4 * x] = 255;
      row[4 * x + 1] = 0;
      row[4 * x + 2] = 255;
    }
  }
  return writePNG(*page, newer);
}

// Decodes the rows of `path` that a 600-pixel-wide comparison of `heightRows` reads, discarding
// them.
class NullSink final : public CaptureImageDecoder::RowSink {
 public:
  explicit NullSink(std::int64_t rows) : rows_(rows) {}
  bool begin(std::int64_t, std::int64_t) override { return true; }
  bool row(std::int64_t, const std::uint8_t*) override { return true; }
  std::int64_t rowsNeeded() const override { return rows_; }

 private:
  std::int64_t rows_;
};

bool decodeOnly(const std::filesystem::path& path, std::int64_t rows) {
  auto source = ImageByteSource::openFile(path, CaptureImageResourcePolicy::maximumFileBytes);
  if (!source) return false;
  NullSink sink(rows);
  return CaptureImageDecoder::decodeRows(*source, CaptureImageLoader::captureLimits, sink, {});
}

std::optional<std::filesystem::path> odiffProgram() {
  if (const char* given = std::getenv("KVN_ODIFF")) return std::filesystem::path(given);
  const std::filesystem::path installed = "/tmp/odiff/node_modules/.bin/odiff";
  if (std::filesystem::exists(installed)) return installed;
  return std::nullopt;
}

std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  test::TemporaryDirectory folder;
  std::filesystem::path older, newer;
  if (argc == 3) {
    older = argv[1];
    newer = argv[2];
  } else if (argc == 1) {
    older = folder.path() / "older.png";
    newer = folder.path() / "newer.png";
    if (!makePair(older, newer)) {
      std::fprintf(stderr, "cannot write the generated pages\n");
      return 1;
    }
    std::fprintf(stderr, "generated two 1280 × 20,000 pages in %s\n", folder.path().c_str());
  } else {
    std::fprintf(stderr, "usage: kvn-pixel-diff-bench [A.png B.png]\n");
    return 2;
  }

  test::PeakMemory::reset();
  const auto baseline = test::PeakMemory::currentBytes().value_or(0);
  auto result = ImageDiff::highlight(stored(older), stored(newer), ImageDiff::standardThreshold,
                                     ImageDiff::standardMaxWidth);
  const auto peak = test::PeakMemory::peakBytes().value_or(0) - baseline;
  if (!result) {
    std::fprintf(stderr, "the comparison gave no result\n");
    return 1;
  }
  const double canvasBytes = static_cast<double>(result->image.byteCount());
  const double ratio = result->changedRatio;
  const std::int64_t height = result->image.height();
  result.reset();

  const double seconds = secondsOf([&] {
    ImageDiff::highlight(stored(older), stored(newer), ImageDiff::standardThreshold,
                         ImageDiff::standardMaxWidth);
  });
  // The rows a comparison reads: as many as the common height reaches at the stored width.
  const double decodeSeconds = secondsOf([&] {
    const std::int64_t rows = (height * 1280 + 599) / 600 + 2;
    decodeOnly(older, rows);
    decodeOnly(newer, rows);
  });

  std::string line = fmt::format(
      "seconds={:.3f} decode_seconds={:.3f} diff_seconds={:.3f} ratio={:.4f} peak_mb={:.1f} "
      "canvas_mb={:.1f}",
      seconds, decodeSeconds, std::max(0.0, seconds - decodeSeconds), ratio,
      static_cast<double>(peak) / 1e6, canvasBytes / 1e6);
  if (const auto odiff = odiffProgram()) {
    const auto output = folder.path() / "odiff-out.png";
    const std::string command = quoted(*odiff) + " " + quoted(older) + " " + quoted(newer) + " " +
                                quoted(output) + " > /dev/null 2>&1";
    const double odiffSeconds = secondsOf([&] { (void)std::system(command.c_str()); });
    line += fmt::format(" odiff_seconds={:.3f} speed_vs_odiff={:.2f}", odiffSeconds,
                        seconds / odiffSeconds);
  }
  std::printf("%s\n", line.c_str());
  return 0;
}
