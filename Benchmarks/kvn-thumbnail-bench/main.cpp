// kvn-thumbnail-bench: the capture image loader and the thumbnail service as the item grid uses
// them, over a generated library.
//
//   kvn-thumbnail-bench [N] [FOLDER]     (N defaults to 10,000)
//
// With FOLDER, the library is made there unless the folder already holds one, and it is kept
// for later runs; without it, it is made in a new temporary folder and removed at the end. The
// library's records come from the fixture library generator; the first 300 items (the grid
// shows at most 300) are given capture-like PC images of 1280 × 8000 pixels and card thumbnail
// files cut from them, as the post-capture bookkeeping writes them. What it made goes to the
// standard error; the figures are one line on the standard output:
//
//   first_screen_ms=…           from an empty cache to every card of the first screen (24 cards,
//                               six rows of four) having its picture, from thumb-card.png;
//                               target at most 300 ms
//   first_screen_fallback_ms=…  the same from the PC images, for items without a card file
//   decode_peak_mb=…            the peak extra memory of the card cut from a 1920 × 37,500
//                               capture PNG; target at most a tenth of whole_decode_peak_mb
//   whole_decode_peak_mb=…      the same capture read and decoded whole, for comparison
//   decode_ms=…                 the time of that card cut
//   card_cut_ms=…               rewriting thumb-card.png from that capture: the card cut, its
//                               PNG encoding and the atomic write, as after a capture
//   scroll_backlog=…            loads still queued, with a card still waiting for them, right
//                               after a scripted fast scroll through the 300 cards (two rows of
//                               four per 16 ms frame; cards that scroll away drop their interest)
//   scroll_max_stall_ms=…       the longest gap between ticks of a 10 ms timeout on the main
//                               loop during that scroll, the completions and textures included;
//                               target at most 50 ms
//   scroll_settle_ms=…          from the end of the scroll until the last screen shows every
//                               picture
//
// The files are in the page cache when they are read (they were just written), as they are for
// a library in daily use. Textures are made without a display; GDK's one-time set-up of its
// texture types is done before the timing (its time goes to the standard error).

#include <fmt/format.h>
#include <gdkmm/memorytexture.h>
#include <glib.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNCaptureKit/Images/PNGStreamWriter.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"
#include "Support/BenchmarkFolder.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/PeakMemory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kvn;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDefaultItemCount = 10'000;
constexpr std::int64_t kItemsPerHost = 40;
// The grid shows at most the first 300 items, four to a row; a first screen is six rows.
constexpr std::int64_t kGridItems = 300;
constexpr std::int64_t kColumns = 4;
constexpr std::int64_t kVisibleRows = 6;
constexpr std::int64_t kFirstScreen = kColumns * kVisibleRows;
// A fast scroll: two rows per frame of a 60 Hz display.
constexpr std::int64_t kRowsPerFrame = 2;
constexpr auto kFrame = std::chrono::milliseconds(16);
constexpr auto kProbePeriod = std::chrono::milliseconds(10);
// The distinct capture pictures; the 300 items share them in turn (each file is its own copy,
// so every card is its own load).
constexpr std::int64_t kDistinctPages = kFirstScreen;
constexpr std::int64_t kPageWidth = 1280;
constexpr std::int64_t kPageHeight = 8000;
// The tall capture of the decoding figures.
constexpr std::int64_t kTallWidth = 1920;
constexpr std::int64_t kTallHeight = 37'500;
// What the cards ask for.
constexpr std::int64_t kCardWidth = 640, kCardHeight = 360, kCardLongEdge = 3000;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double mebibytes(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  AtomicFileIO::write(std::span<const std::uint8_t>(bytes), path);
}

void runMainLoopUntil(const std::function<bool()>& done) {
  while (!done()) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
  }
}

// Makes one texture. The first texture of a process sets up GDK's texture types (about 70 ms);
// the application has done so for its own window's icons before the grid shows, so the first
// screen is timed after it.
double firstTextureMilliseconds() {
  const auto start = Clock::now();
  const std::uint8_t pixel[4] = {255, 255, 255, 255};
  const auto texture = Gdk::MemoryTexture::create(1, 1, Gdk::MemoryTexture::Format::R8G8B8A8,
                                                  Glib::Bytes::create(pixel, sizeof pixel), 4);
  return millisecondsSince(start);
}

// The card thumbnail file of a capture, as the post-capture bookkeeping writes it.
bool writeCardFile(const fs::path& capture, const fs::path& card) {
  const auto image =
      CaptureImageLoader::loadCardThumbnail(capture, kCardWidth, kCardHeight, kCardLongEdge);
  if (!image) return false;
  const auto png = CaptureImageEncoder::encodePNG(*image);
  if (!png) return false;
  writeFile(card, *png);
  return true;
}

// One grid card's files.
struct Card {
  fs::path capture;
  fs::path thumbnail;
};

// The library's records, and the pictures of the first 300 items.
std::vector<Card> prepareLibrary(const fs::path& library, std::int64_t itemCount) {
  if (!fs::exists(library / "items")) {
    test::FixtureLibrary::generate(
        library, test::FixtureLibrary::Options{
                     .itemCount = itemCount,
                     .hostCount = std::max<std::int64_t>(3, itemCount / kItemsPerHost),
                     .maximumGenerations = 1,
                     .drawsImages = false,
                     .imageWidth = kPageWidth,
                     .imageHeight = kPageHeight,
                     .seed = 17,
                     .now = test::FixtureLibrary::wholeSecondsNow()});
  }
  const LibraryStore store(library);
  auto loaded = store.loadAllItems();
  std::sort(loaded.items.begin(), loaded.items.end(),
            [](const ItemMetadata& a, const ItemMetadata& b) { return a.id < b.id; });
  std::vector<Card> cards;
  for (const auto& item : loaded.items) {
    if (static_cast<std::int64_t>(cards.size()) == kGridItems) break;
    if (!item.capture.pcPath) continue;
    cards.push_back(
        {store.imageURL(item.id, *item.capture.pcPath), store.imageURL(item.id, "thumb-card.png")});
  }
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(cards.size()); ++i) {
    const Card& card = cards[static_cast<std::size_t>(i)];
    if (i < kDistinctPages) {
      writeFile(card.capture, test::FixtureImage::pagePNG(
                                  {.width = kPageWidth,
                                   .height = kPageHeight,
                                   .siteColour = {static_cast<std::uint8_t>(40 * i), 90, 160},
                                   .variation = static_cast<std::uint32_t>(i)}));
      if (!writeCardFile(card.capture, card.thumbnail)) {
        throw std::runtime_error("cannot cut the card of " + card.capture.string());
      }
    } else {
      const Card& model = cards[static_cast<std::size_t>(i % kDistinctPages)];
      fs::copy_file(model.capture, card.capture, fs::copy_options::overwrite_existing);
      fs::copy_file(model.thumbnail, card.thumbnail, fs::copy_options::overwrite_existing);
    }
  }
  return cards;
}

// From an empty cache until each of the first screen's cards has its picture.
double firstScreenMilliseconds(const std::vector<Card>& cards, bool fromCardFiles) {
  CaptureThumbnailService service;
  std::int64_t shown = 0, missing = 0;
  const auto start = Clock::now();
  for (std::int64_t i = 0; i < kFirstScreen; ++i) {
    const Card& card = cards[static_cast<std::size_t>(i)];
    service.loadCardThumbnail(fromCardFiles ? card.thumbnail : card.capture, kCardWidth,
                              kCardHeight, kCardLongEdge, "1",
                              [&](CaptureThumbnailService::LoadedImage loaded) {
                                ++shown;
                                if (!loaded.image) ++missing;
                              });
  }
  runMainLoopUntil([&] { return shown == kFirstScreen; });
  const double elapsed = millisecondsSince(start);
  if (missing > 0) throw std::runtime_error("a first-screen card got no picture");
  return elapsed;
}

// A capture-like PNG of 1920 × 37,500 pixels, written as the capture engine writes one: its
// rows streamed into the PNG writer, here five pages of 7,500 rows one below the other.
std::vector<std::uint8_t> tallCapturePNG() {
  constexpr std::int64_t pages = 5;
  PNGStreamWriter writer(
      {.width = kTallWidth, .pixelFormat = PNGStreamWriter::PixelFormat::opaqueRGBA, .palette = {}},
      {}, {});
  for (std::int64_t i = 0; i < pages; ++i) {
    const Bitmap page =
        test::FixtureImage::pageBitmap({.width = kTallWidth,
                                        .height = kTallHeight / pages,
                                        .siteColour = {30, 120, 200},
                                        .variation = static_cast<std::uint32_t>(i)});
    if (!writer.appendRows(page, 0, page.height()))
      throw std::runtime_error("the PNG writer failed");
  }
  auto png = writer.finish();
  if (!png) throw std::runtime_error("the PNG writer failed");
  return std::move(*png);
}

struct DecodeFigures {
  double cardPeakMB = 0;
  double wholePeakMB = 0;
  double cardMilliseconds = 0;
  double cardCutMilliseconds = 0;
};

DecodeFigures decodeFigures(const fs::path& folder) {
  const fs::path tall = folder / "tall-capture.png";
  if (!fs::exists(tall)) writeFile(tall, tallCapturePNG());
  DecodeFigures figures;
  test::PeakMemory::reset();
  auto before = *test::PeakMemory::currentBytes();
  auto start = Clock::now();
  const auto card =
      CaptureImageLoader::loadCardThumbnail(tall, kCardWidth, kCardHeight, kCardLongEdge);
  figures.cardMilliseconds = millisecondsSince(start);
  figures.cardPeakMB = mebibytes(*test::PeakMemory::peakBytes() - before);
  if (!card) throw std::runtime_error("the card of the tall capture failed");

  // The whole decoding, as an image is read to be split or exported.
  test::PeakMemory::reset();
  before = *test::PeakMemory::currentBytes();
  {
    const auto bytes = BoundedFileReader::read(tall, CaptureImageResourcePolicy::maximumFileBytes);
    const auto whole = CaptureImageDecoder::decode(
        bytes, {.maximumWidth = CaptureImageResourcePolicy::maximumPixelWidth,
                .maximumHeight = CaptureImageResourcePolicy::maximumPixelHeight,
                .maximumPixelCount = CaptureImageResourcePolicy::maximumPixelCount});
    if (!whole) throw std::runtime_error("the whole decoding of the tall capture failed");
  }
  figures.wholePeakMB = mebibytes(*test::PeakMemory::peakBytes() - before);

  start = Clock::now();
  if (!writeCardFile(tall, folder / "tall-thumb-card.png")) {
    throw std::runtime_error("the card file of the tall capture failed");
  }
  figures.cardCutMilliseconds = millisecondsSince(start);
  return figures;
}

struct ScrollFigures {
  std::int64_t backlog = 0;
  double maxStallMilliseconds = 0;
  double settleMilliseconds = 0;
};

// The grid scrolled from the top to the bottom of its 300 cards, one frame at a time: cards that
// come into view ask for their picture, cards that leave drop their interest.
ScrollFigures scrollFigures(const std::vector<Card>& cards) {
  CaptureThumbnailService service;
  const auto cardCount = static_cast<std::int64_t>(cards.size());
  std::vector<CaptureThumbnailService::Interest> interests(cards.size());
  std::vector<bool> shown(cards.size(), false);
  const auto show = [&](std::int64_t i) {
    auto interest = CancellationState::make();
    interests[static_cast<std::size_t>(i)] = interest;
    service.loadCardThumbnail(
        cards[static_cast<std::size_t>(i)].thumbnail, kCardWidth, kCardHeight, kCardLongEdge, "1",
        [&shown, i](CaptureThumbnailService::LoadedImage) {
          shown[static_cast<std::size_t>(i)] = true;
        },
        interest);
  };
  const auto hide = [&](std::int64_t i) {
    if (auto& interest = interests[static_cast<std::size_t>(i)]) interest->cancel();
  };
  const std::int64_t rowCount = (cardCount + kColumns - 1) / kColumns;
  const std::int64_t lastTopRow = std::max<std::int64_t>(0, rowCount - kVisibleRows);
  const auto visible = [&](std::int64_t topRow) {
    return std::pair(topRow * kColumns, std::min(cardCount, (topRow + kVisibleRows) * kColumns));
  };

  test::MainLoopStallProbe probe(kProbePeriod);
  for (std::int64_t i = visible(0).first; i < visible(0).second; ++i) show(i);
  std::int64_t topRow = 0;
  bool scrolled = false;
  // Each frame moves the view on; the probe's timer runs in between.
  std::function<bool()> frame = [&] {
    const auto [oldFirst, oldEnd] = visible(topRow);
    topRow = std::min(lastTopRow, topRow + kRowsPerFrame);
    const auto [newFirst, newEnd] = visible(topRow);
    for (std::int64_t i = oldFirst; i < std::min(oldEnd, newFirst); ++i) hide(i);
    for (std::int64_t i = std::max(oldEnd, newFirst); i < newEnd; ++i) show(i);
    scrolled = topRow == lastTopRow;
    return !scrolled;
  };
  g_timeout_add(
      static_cast<guint>(kFrame.count()),
      +[](gpointer data) -> gboolean {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      &frame);
  probe.reset();
  runMainLoopUntil([&] { return scrolled; });
  ScrollFigures figures;
  figures.backlog = service.queuedLoadCount();
  const auto settleStart = Clock::now();
  const auto [first, end] = visible(lastTopRow);
  runMainLoopUntil([&] {
    for (std::int64_t i = first; i < end; ++i) {
      if (!shown[static_cast<std::size_t>(i)]) return false;
    }
    return true;
  });
  figures.settleMilliseconds = millisecondsSince(settleStart);
  figures.maxStallMilliseconds = probe.longestMilliseconds();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const test::BenchmarkFolder benchmarkFolder(argc, argv, "kvn-thumbnail-bench", kDefaultItemCount);
  if (benchmarkFolder.exitStatus() != 0) return benchmarkFolder.exitStatus();
  // The C++ wrappers of GDK's textures; no display is opened.
  Gtk::init_gtkmm_internals();
  const fs::path& folder = benchmarkFolder.path();
  try {
    const auto preparing = Clock::now();
    const auto cards = prepareLibrary(folder / "MyLibrary.library", benchmarkFolder.itemCount());
    if (static_cast<std::int64_t>(cards.size()) < kFirstScreen) {
      throw std::runtime_error("the library has fewer captured items than a first screen");
    }
    fmt::print(stderr, "items={} grid_cards={} preparing_seconds={:.1f}\n",
               benchmarkFolder.itemCount(), cards.size(), millisecondsSince(preparing) / 1000.0);

    const double textureSetUp = firstTextureMilliseconds();
    fmt::print(stderr, "first_texture_ms={:.1f}\n", textureSetUp);
    const double firstScreen = firstScreenMilliseconds(cards, true);
    const double firstScreenFallback = firstScreenMilliseconds(cards, false);
    const DecodeFigures decode = decodeFigures(folder);
    const ScrollFigures scroll = scrollFigures(cards);
    fmt::print(
        "first_screen_ms={:.1f} first_screen_fallback_ms={:.1f} decode_peak_mb={:.1f} "
        "whole_decode_peak_mb={:.1f} decode_ms={:.1f} card_cut_ms={:.1f} scroll_backlog={} "
        "scroll_max_stall_ms={:.1f} scroll_settle_ms={:.1f}\n",
        firstScreen, firstScreenFallback, decode.cardPeakMB, decode.wholePeakMB,
        decode.cardMilliseconds, decode.cardCutMilliseconds, scroll.backlog,
        scroll.maxStallMilliseconds, scroll.settleMilliseconds);
  } catch (const std::exception& error) {
    fmt::print(stderr, "kvn-thumbnail-bench: {}\n", error.what());
    return 1;
  }
  return 0;
}
