// kvn-split-export-bench: the split export of a tall capture into PNG parts, as the item
// detail's "分割で保存" runs it on its worker, against decoding the capture whole.
//
//   kvn-split-export-bench [HEIGHT] [PARTS]     (1280 × 60,000 and 4 parts by default)
//
// A capture-like PNG of 1280 × HEIGHT pixels is made in a temporary folder (the file is in the
// page cache when it is split, as a capture just taken is), then split into PARTS files in
// another folder through the placement the export uses (hidden temporary file, flush, rename).
// What it made goes to the standard error; the figures are one line on the standard output:
//
//   split_ms=…               the whole split: decoding, compressing and writing every part
//   peak_rss_mb=…            the peak resident memory of the split above the memory before it
//   whole_decode_peak_mb=…   the same capture decoded whole, as the split did before it streamed
//   parts_mb=…               the parts' bytes in all, against source_mb=… of the capture
//
// Memory is read from /proc/self/status with the peak reset before each step, so each figure is
// that step's own.

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CaptureLikeImage.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNCaptureKit/Images/PNGImageSplitter.hpp"
#include "KVNCore/Records/ExportFileName.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"
#include "KavennaApp/Exports/ExportPlacement.hpp"
#include "Support/PeakMemory.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace {

using namespace kvn;
namespace fs = std::filesystem;

double megabytes(std::int64_t bytes) { return static_cast<double>(bytes) / 1'000'000.0; }

// The peak resident bytes of `step` above the resident bytes before it.
template <typename Step>
std::int64_t peakExtraBytes(Step&& step) {
  test::PeakMemory::reset();
  const std::int64_t before = test::PeakMemory::currentBytes().value_or(0);
  step();
  return test::PeakMemory::peakBytes().value_or(0) - before;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t height = argc > 1 ? std::stoll(argv[1]) : 60'000;
  const std::int64_t parts = argc > 2 ? std::stoll(argv[2]) : 4;
  const std::int64_t width = 1280;
  test::TemporaryDirectory folder;
  const fs::path source = folder / "capture-pc.png";
  {
    std::fprintf(stderr, "making a %lld × %lld capture…\n", static_cast<long long>(width),
                 static_cast<long long>(height));
    const auto image = bench::makeCaptureLikeImage(width, height, 7);
    if (!image) return 1;
    const auto png = CaptureImageEncoder::encodePNG(*image);
    if (!png) return 1;
    AtomicFileIO::write(std::span<const std::uint8_t>(*png), source);
  }
  const fs::path out = folder / "out";
  fs::create_directories(out);

  FileManager& files = FileManager::standard();
  std::int64_t partsBytes = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t splitPeak = peakExtraBytes([&] {
    const PNGImageSplitter::FileNameProvider name = [](std::int64_t index, std::int64_t total) {
      return ExportFileName::splitFileName("capture", "pc", "20240102-030405", index, total);
    };
    const PNGImageSplitter::BandWriter write = [&](const std::string& fileName,
                                                   const std::vector<std::uint8_t>& png) {
      partsBytes += static_cast<std::int64_t>(png.size());
      return ExportPlacement::creatingNew(
          out, fileName,
          [&](const fs::path& temporary) {
            files.writeFile(temporary, std::as_bytes(std::span<const std::uint8_t>(png)));
          },
          files);
    };
    PNGImageSplitter::split(source, parts, name, write);
  });
  const auto splitMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();

  const std::int64_t wholePeak = peakExtraBytes([&] {
    const auto data = BoundedFileReader::read(source, CaptureImageResourcePolicy::maximumFileBytes);
    const auto image = CaptureImageDecoder::decode(
        data, {CaptureImageResourcePolicy::maximumPixelWidth,
               CaptureImageResourcePolicy::maximumPixelHeight,
               CaptureImageResourcePolicy::maximumPixelCount});
    if (!image) std::fprintf(stderr, "the whole decoding failed\n");
  });

  std::printf("%s\n",
              fmt::format("height={} parts={} split_ms={} peak_rss_mb={:.1f} "
                          "whole_decode_peak_mb={:.1f} parts_mb={:.1f} source_mb={:.1f}",
                          height, parts, splitMilliseconds, megabytes(splitPeak),
                          megabytes(wholePeak), megabytes(partsBytes),
                          megabytes(static_cast<std::int64_t>(fs::file_size(source))))
                  .c_str());
  return 0;
}
