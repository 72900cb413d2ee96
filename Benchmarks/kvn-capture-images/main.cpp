// kvn-capture-images [HEIGHT] [lossless|change|all]: measures the lossless PNG writer and the
// change detector on capture-like pages 1280 pixels wide (20,000 high unless HEIGHT is given)
// and prints one line per measurement:
//
//   lossless level=L filters=F strategy=S seconds=… bytes=… (+P % over the smallest)
//   change bitmaps seconds=… ratio=…
//   change files seconds=… ratio=…
//
// The lossless sweep covers the zlib levels, PNG row filters and zlib strategies a writer may
// choose; the one the encoder uses is the fastest whose file is within 5 % of the smallest.
// Times are wall-clock, the best of a few runs.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "CaptureLikeImage.hpp"
#include "KVNCaptureKit/Images/CaptureChangeDetector.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"

namespace {

using kvn::Bitmap;
using kvn::CaptureImageEncoder;
using Clock = std::chrono::steady_clock;

template <typename Work>
double bestSeconds(int runs, Work work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

const char* filterName(CaptureImageEncoder::PNGFilters filters) {
  using F = CaptureImageEncoder::PNGFilters;
  switch (filters) {
    case F::none: return "none";
    case F::sub: return "sub";
    case F::up: return "up";
    case F::average: return "average";
    case F::paeth: return "paeth";
    case F::adaptive: return "adaptive";
  }
  return "?";
}

const char* strategyName(CaptureImageEncoder::CompressionStrategy strategy) {
  using S = CaptureImageEncoder::CompressionStrategy;
  switch (strategy) {
    case S::standard: return "default";
    case S::filtered: return "filtered";
    case S::runLength: return "rle";
    case S::huffmanOnly: return "huffman";
  }
  return "?";
}

void measureLossless(const Bitmap& page) {
  using F = CaptureImageEncoder::PNGFilters;
  using S = CaptureImageEncoder::CompressionStrategy;
  struct Row {
    CaptureImageEncoder::LosslessSettings settings;
    double seconds;
    std::size_t bytes;
  };
  std::vector<Row> rows;
  for (int level : {1, 2, 3, 4, 5, 6, 7, 9}) {
    for (F filters : {F::none, F::sub, F::up, F::paeth, F::adaptive}) {
      for (S strategy : {S::standard, S::runLength, S::filtered}) {
        const CaptureImageEncoder::LosslessSettings settings{level, filters, strategy};
        std::size_t bytes = 0;
        const double seconds = bestSeconds(level >= 6 ? 1 : 2, [&] {
          bytes = CaptureImageEncoder::encodePNG(page, {}, settings)->size();
        });
        rows.push_back({settings, seconds, bytes});
        std::fprintf(stderr, ".");
      }
    }
  }
  std::fprintf(stderr, "\n");
  const std::size_t smallest =
      std::min_element(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.bytes < b.bytes; })->bytes;
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.seconds < b.seconds; });
  const Row* chosen = nullptr;
  for (const auto& row : rows) {
    const double over = 100.0 * (static_cast<double>(row.bytes) / static_cast<double>(smallest) - 1);
    if (!chosen && over <= 5.0) chosen = &row;
    std::printf("lossless level=%d filters=%s strategy=%s seconds=%.3f bytes=%zu (+%.1f %%)\n",
                row.settings.compressionLevel, filterName(row.settings.filters),
                strategyName(row.settings.strategy), row.seconds, row.bytes, over);
  }
  const auto& used = CaptureImageEncoder::losslessSettings;
  std::printf("smallest bytes=%zu\n", smallest);
  if (chosen) {
    std::printf("fastest within 5 %%: level=%d filters=%s strategy=%s seconds=%.3f bytes=%zu\n",
                chosen->settings.compressionLevel, filterName(chosen->settings.filters),
                strategyName(chosen->settings.strategy), chosen->seconds, chosen->bytes);
  }
  std::printf("encoder uses: level=%d filters=%s strategy=%s\n", used.compressionLevel,
              filterName(used.filters), strategyName(used.strategy));
}

void measureChange(const Bitmap& page) {
  // The same page with one 640 × 2,000 block repainted.
  Bitmap changed = page;
  for (std::int64_t y = 5000; y < std::min<std::int64_t>(7000, changed.height()); ++y) {
    for (std::int64_t x = 320; x < 960; ++x) changed.row(y)[4 * x] ^= 0xFF;
  }
  std::optional<kvn::CaptureChangeDetector::Result> result;
  const double bitmaps = bestSeconds(5, [&] { result = kvn::CaptureChangeDetector::compare(changed, page); });
  std::printf("change bitmaps seconds=%.3f ratio=%.3f\n", bitmaps, result ? result->ratio : -1.0);

  const auto folder = std::filesystem::temp_directory_path() / "kvn-capture-images-bench";
  std::filesystem::create_directories(folder);
  const auto previous = folder / "capture-1280.png";
  const auto previousPNG = *CaptureImageEncoder::encodePNG(page);
  std::ofstream(previous, std::ios::binary)
      .write(reinterpret_cast<const char*>(previousPNG.data()), static_cast<std::streamsize>(previousPNG.size()));
  const auto newPNG = *CaptureImageEncoder::encodePNG(changed);
  const double files = bestSeconds(3, [&] { result = kvn::CaptureChangeDetector::compare(newPNG, previous); });
  std::printf("change files (two PNG decodes included) seconds=%.3f ratio=%.3f\n", files,
              result ? result->ratio : -1.0);
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t height = 20000;
  std::string_view what = "all";
  if (argc > 1) {
    const std::string_view text = argv[1];
    if (std::from_chars(text.data(), text.data() + text.size(), height).ec != std::errc() || height < 1) {
      std::fprintf(stderr, "usage: kvn-capture-images [HEIGHT] [lossless|change|all]\n");
      return 2;
    }
  }
  if (argc > 2) what = argv[2];
  const auto page = kvn::bench::makeCaptureLikeImage(1280, height, 1);
  if (!page) {
    std::fprintf(stderr, "could not make the page\n");
    return 1;
  }
  std::printf("page 1280 x %lld\n", static_cast<long long>(height));
  if (what == "all" || what == "change") measureChange(*page);
  if (what == "all" || what == "lossless") measureLossless(*page);
  return 0;
}
