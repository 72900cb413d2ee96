// kvn-capture-images [HEIGHT] [lossless|change|threads|blocks|all]: measures the lossless PNG
// writer and the change detector on capture-like pages 1280 pixels wide (20,000 high unless
// HEIGHT is given) and prints one line per measurement:
//
//   lossless level=L filters=F strategy=S seconds=… bytes=… (+P % over the smallest)
//   change bitmaps seconds=… ratio=…
//   change files seconds=… ratio=…
//   threads page=WxH writer=W threads=T seconds=… bytes=…
//   blocks page=WxH block_bytes=B seconds=… bytes=…
//
// The lossless sweep covers the zlib levels, PNG row filters and zlib strategies a writer may
// choose; the one the encoder uses is the fastest whose file is within 5 % of the smallest.
// `threads` compares, at the encoder's settings, the single-threaded libpng writer the encoder
// used before with the block writer on one thread and on all (up to 8), on 1280 × HEIGHT and
// 2560 × 2·HEIGHT pages; `blocks` sweeps the block writer's block size on all threads.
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

#include <png.h>
#include <zlib.h>

#include <csetjmp>

#include "CaptureLikeImage.hpp"
#include "KVNCaptureKit/Images/CaptureChangeDetector.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/PNGStreamWriter.hpp"
#include "KVNPlatform/Tasks/ProcessorCount.hpp"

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

// ---- The single-threaded libpng writer, as the encoder used it before the block writer ----

struct LibpngOutput {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> bytes;
  ~LibpngOutput() { png_destroy_write_struct(&png, &info); }
};

void appendLibpngBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void failLibpng(png_structp png, png_const_charp) { png_longjmp(png, 1); }

int libpngFilters(CaptureImageEncoder::PNGFilters filters) {
  using F = CaptureImageEncoder::PNGFilters;
  switch (filters) {
    case F::none: return PNG_FILTER_NONE;
    case F::sub: return PNG_FILTER_SUB;
    case F::up: return PNG_FILTER_UP;
    case F::average: return PNG_FILTER_AVG;
    case F::paeth: return PNG_FILTER_PAETH;
    case F::adaptive: return PNG_ALL_FILTERS;
  }
  return PNG_ALL_FILTERS;
}

int libpngStrategy(CaptureImageEncoder::CompressionStrategy strategy) {
  using S = CaptureImageEncoder::CompressionStrategy;
  switch (strategy) {
    case S::standard: return Z_DEFAULT_STRATEGY;
    case S::filtered: return Z_FILTERED;
    case S::runLength: return Z_RLE;
    case S::huffmanOnly: return Z_HUFFMAN_ONLY;
  }
  return Z_DEFAULT_STRATEGY;
}

// An opaque page as 8-bit RGB, 256 KiB IDAT chunks, the given level, filters and strategy.
// Empty on a libpng error. Only plain values live across the setjmp.
std::size_t libpngPNGBytes(const Bitmap* page,
                           const CaptureImageEncoder::LosslessSettings* settings,
                           LibpngOutput* out) {
  out->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failLibpng, nullptr);
  out->info = png_create_info_struct(out->png);
  if (setjmp(png_jmpbuf(out->png))) return 0;
  png_set_write_fn(out->png, &out->bytes, appendLibpngBytes, nullptr);
  png_set_IHDR(out->png, out->info, static_cast<png_uint_32>(page->width()),
               static_cast<png_uint_32>(page->height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(out->png, settings->compressionLevel);
  png_set_compression_strategy(out->png, libpngStrategy(settings->strategy));
  png_set_filter(out->png, PNG_FILTER_TYPE_BASE, libpngFilters(settings->filters));
  png_set_compression_buffer_size(out->png, 256 * 1024);
  png_write_info(out->png, out->info);
  png_set_filler(out->png, 0, PNG_FILLER_AFTER);
  for (std::int64_t y = 0; y < page->height(); ++y) png_write_row(out->png, page->row(y));
  png_write_end(out->png, nullptr);
  return out->bytes.size();
}

void measureThreads(std::int64_t height) {
  const int allThreads = static_cast<int>(
      std::min<unsigned>(kvn::ProcessorCount::available(),
                         kvn::PNGStreamWriter::maximumThreadCount));
  struct Size {
    std::int64_t width, height;
  };
  for (const Size size : {Size{1280, height}, Size{2560, 2 * height}}) {
    const auto page = kvn::bench::makeCaptureLikeImage(size.width, size.height, 1);
    if (!page) {
      std::fprintf(stderr, "could not make the %lld-wide page\n",
                   static_cast<long long>(size.width));
      continue;
    }
    const int runs = size.width * size.height > 50'000'000 ? 2 : 3;
    std::size_t bytes = 0;
    double seconds = bestSeconds(runs, [&] {
      LibpngOutput out;
      bytes = libpngPNGBytes(&*page, &CaptureImageEncoder::losslessSettings, &out);
    });
    std::printf("threads page=%lldx%lld writer=libpng threads=1 seconds=%.3f bytes=%zu\n",
                static_cast<long long>(size.width), static_cast<long long>(size.height), seconds,
                bytes);
    std::fflush(stdout);
    for (const int threads : {1, allThreads}) {
      auto settings = CaptureImageEncoder::losslessSettings;
      settings.threadCount = threads;
      seconds = bestSeconds(runs, [&] {
        const auto png = CaptureImageEncoder::encodePNG(*page, {}, settings);
        bytes = png ? png->size() : 0;
      });
      std::printf("threads page=%lldx%lld writer=blocks threads=%d seconds=%.3f bytes=%zu\n",
                  static_cast<long long>(size.width), static_cast<long long>(size.height), threads,
                  seconds, bytes);
      std::fflush(stdout);
    }
  }
}

void measureBlocks(const Bitmap& page) {
  for (const std::size_t blockBytes :
       {64u << 10, 128u << 10, 256u << 10, 512u << 10, 1u << 20, 4u << 20}) {
    auto settings = CaptureImageEncoder::losslessSettings;
    std::size_t bytes = 0;
    settings.blockBytes = blockBytes;
    const double seconds = bestSeconds(3, [&] {
      const auto png = CaptureImageEncoder::encodePNG(page, {}, settings);
      bytes = png ? png->size() : 0;
    });
    std::printf("blocks page=%lldx%lld block_bytes=%zu seconds=%.3f bytes=%zu\n",
                static_cast<long long>(page.width()), static_cast<long long>(page.height()),
                blockBytes, seconds, bytes);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t height = 20000;
  std::string_view what = "all";
  if (argc > 1) {
    const std::string_view text = argv[1];
    if (std::from_chars(text.data(), text.data() + text.size(), height).ec != std::errc() || height < 1) {
      std::fprintf(stderr,
                   "usage: kvn-capture-images [HEIGHT] [lossless|change|threads|blocks|all]\n");
      return 2;
    }
  }
  if (argc > 2) what = argv[2];
  if (what == "threads") {
    measureThreads(height);
    return 0;
  }
  const auto page = kvn::bench::makeCaptureLikeImage(1280, height, 1);
  if (!page) {
    std::fprintf(stderr, "could not make the page\n");
    return 1;
  }
  std::printf("page 1280 x %lld\n", static_cast<long long>(height));
  if (what == "all" || what == "change") measureChange(*page);
  if (what == "all" || what == "blocks") measureBlocks(*page);
  if (what == "all" || what == "lossless") measureLossless(*page);
  if (what == "all") measureThreads(height);
  return 0;
}
