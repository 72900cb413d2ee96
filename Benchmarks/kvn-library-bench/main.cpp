// kvn-library-bench: builds a library of N items with three generations each in a temporary
// folder and measures the three figures the library window lives on.
//
//   kvn-library-bench [N] [FOLDER]     (N defaults to 10,000)
//
// With FOLDER, the library is made there unless the folder already holds one, and it is kept,
// so that later runs (under a profiler, say) measure the same library without making it again;
// each run adds the generations of its measured ingests to it.
// Without it, the library is made in a new temporary folder and removed at the end.
//
// Prints one line per figure:
//   load_seconds=…       one full scan of the library (LibraryStore::loadAllItems, default
//                        limits), wall time; target at most 1 s on one core
//   search_ms=…          one search over all loaded items with a Japanese query, through the
//                        LibrarySearchIndex that the library window keeps of its items; the
//                        median of several runs; target at most 20 ms
//   ingest_seconds=…     one ingest of a 1280 × 20,000 capture (about 3 MB of image bytes, with
//                        body text, Open Graph image and favicon) into an existing item, its
//                        files written and flushed to the medium; the median of three
// and a few lines that help to read them: items, generating_seconds, load_cold_seconds (the
// scan after the records' pages were dropped from the page cache, as far as an unprivileged
// process can), search_ms_ascii (an ASCII query through the index), search_ms_unindexed (the
// Japanese query through LibrarySearch::filter, which folds every text at every search),
// search_index_seconds (making the index once after a load) and search_matches.
//
// The library is written by the store's own ingest, one call per generation, exactly as the
// browse-and-capture window calls it (with its in-memory list of items, so that no ingest scans
// the folder). Only while generating, the file manager skips the flushes to the medium: 30,000
// ingests with five flushes each take many minutes on an ordinary disk and the flushes change
// nothing in the bytes that the load and the search later read. The measured ingest uses the
// standard file manager, flushes included. The images of the generated items are small byte
// strings; the load and the search read no image.
//
// The loads run on the calling thread only; nothing in them is parallel.

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNCore/Library/LibrarySearch.hpp"
#include "KVNCore/Library/LibrarySearchIndex.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "Support/BenchmarkFolder.hpp"
#include "Support/FixtureText.hpp"
#include "Support/UnflushedFileManager.hpp"

namespace {

namespace fs = std::filesystem;
namespace FixtureText = kvn::test::FixtureText;
using kvn::CaptureAttempt;
using kvn::CaptureFormat;
using kvn::CaptureStatus;
using kvn::Date;
using kvn::ItemMetadata;
using kvn::LibraryStore;

// The default library size: the size the load limits of the store are made for, with room.
constexpr std::int64_t kDefaultItemCount = 10'000;
// Generations per generated item.
constexpr int kGenerationsPerItem = 3;
// Body texts of real articles run from one to several kilobytes; the generated ones lie in this
// range of UTF-8 bytes.
constexpr std::size_t kShortestBodyBytes = 2'000;
constexpr std::size_t kLongestBodyBytes = 6'000;
// A 1280 × 20,000 PNG of a text-heavy page compresses to about this many bytes.
constexpr std::size_t kLargeCaptureBytes = 3'000'000;
// Runs of the search and of the large ingest; the median is printed.
constexpr int kSearchRuns = 9;
constexpr int kIngestRuns = 3;
// The measured queries: a place name that about one item in ten mentions, in Japanese and in
// English (typed in lower case, as people type into a search field).
constexpr std::string_view kJapaneseQuery = "札幌";
constexpr std::string_view kASCIIQuery = "lisbon";
// The fixed seed of the generated texts, so that every run measures the same library.
constexpr std::uint32_t kSeed = 7;

std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

Date dateAt(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

CaptureAttempt attempt(std::mt19937& random, const FixtureText::Topics& about,
                       std::int64_t index, int generation, std::vector<std::uint8_t> image) {
  CaptureAttempt result{
      .status = CaptureStatus::succeeded,
      .imageData = std::move(image),
      .format = CaptureFormat::png,
      .pixelWidth = 1280,
      .pixelHeight = 20'000,
      .scale = 1.0,
      .title = FixtureText::japaneseTitle(random, about, fmt::format("Example News {}", index)),
      .capturedAt = dateAt(1'600'000'000 + index * 600 + generation * 86'400),
      .metaFetched = true,
      .pageDescription = FixtureText::description(random, about),
      .bodyText = FixtureText::bodyText(random, about, kShortestBodyBytes, kLongestBodyBytes)};
  result.ogImageData = bytes("og-image");
  result.faviconData = bytes("favicon");
  return result;
}

std::string urlOf(std::int64_t index) {
  return fmt::format("https://news{}.example.com/articles/{}/story-{}", index % 97, index,
                     index * 7919 % 100'003);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Writes every record of the library to the medium and asks the kernel to drop their cached
// pages, so that the next scan reads them from the disk as far as the kernel agrees to.
void dropCachedRecords(const fs::path& items) {
  const int folder = ::open(items.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::syncfs(folder);
    ::close(folder);
  }
  for (const auto& entry : fs::directory_iterator(items)) {
    const fs::path record = entry.path() / "metadata.json";
    const int file = ::open(record.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) continue;
    ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
    ::close(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // One line per figure as soon as it is measured, also into a file or a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const kvn::test::BenchmarkFolder benchmarkFolder(argc, argv, "kvn-library-bench",
                                                   kDefaultItemCount);
  if (benchmarkFolder.exitStatus() != 0) return benchmarkFolder.exitStatus();
  const std::int64_t itemCount = benchmarkFolder.itemCount();
  const fs::path& library = benchmarkFolder.path();
  int status = 0;
  try {
    std::mt19937 random(kSeed);

    // The library, written by the store's own ingest.
    kvn::test::UnflushedFileManager unflushed;
    const LibraryStore generator(library, unflushed);
    const auto generatingStart = std::chrono::steady_clock::now();
    const bool generates = !fs::exists(generator.itemsURL());
    for (std::int64_t index = 0; generates && index < itemCount; ++index) {
      std::vector<ItemMetadata> known;
      const FixtureText::Topics about = FixtureText::topics(random);
      for (int generation = 0; generation < kGenerationsPerItem; ++generation) {
        const std::string image = fmt::format("png-{}-{}", index, generation);
        ItemMetadata saved =
            generator.ingest(urlOf(index), attempt(random, about, index, generation, bytes(image)),
                             std::nullopt, &known);
        known.assign(1, std::move(saved));
      }
    }
    fmt::print("items={}\n", itemCount);
    fmt::print("generating_seconds={:.2f}\n", secondsSince(generatingStart));

    const LibraryStore store(library);
    dropCachedRecords(store.itemsURL());
    auto start = std::chrono::steady_clock::now();
    LibraryStore::LoadResult loaded = store.loadAllItems();
    const double coldLoad = secondsSince(start);
    start = std::chrono::steady_clock::now();
    loaded = store.loadAllItems();
    const double load = secondsSince(start);
    if (static_cast<std::int64_t>(loaded.items.size()) != itemCount || loaded.limitReached) {
      std::fprintf(stderr, "the load gave %zu of %lld items\n", loaded.items.size(),
                   static_cast<long long>(itemCount));
      status = 1;
    }
    fmt::print("load_seconds={:.3f}\n", load);
    fmt::print("load_cold_seconds={:.3f}\n", coldLoad);

    // The search as the library window runs it: over the index it keeps of the loaded items.
    // The index is made once per load; LibrarySearch::filter, which prepares every text anew at
    // every search, is measured beside it.
    start = std::chrono::steady_clock::now();
    const kvn::LibrarySearchIndex index(loaded.items);
    const double indexing = secondsSince(start);
    const auto searchMilliseconds = [&](const auto& search, std::size_t& matches) {
      std::vector<double> runs;
      for (int run = 0; run < kSearchRuns; ++run) {
        const auto searchStart = std::chrono::steady_clock::now();
        matches = search().size();
        runs.push_back(secondsSince(searchStart) * 1000.0);
      }
      return median(runs);
    };
    std::size_t matches[3] = {};
    fmt::print(
        "search_ms={:.2f}\n",
        searchMilliseconds([&] { return index.matchingPositions(kJapaneseQuery); }, matches[0]));
    fmt::print(
        "search_ms_ascii={:.2f}\n",
        searchMilliseconds([&] { return index.matchingPositions(kASCIIQuery); }, matches[1]));
    fmt::print(
        "search_ms_unindexed={:.2f}\n",
        searchMilliseconds([&] { return kvn::LibrarySearch::filter(loaded.items, kJapaneseQuery); },
                           matches[2]));
    fmt::print("search_index_seconds={:.3f}\n", indexing);
    fmt::print("search_matches={} {} {}\n", matches[0], matches[1], matches[2]);

    // A large capture of a page already in the library, as the browse-and-capture window hands
    // it over: with its list of items, files flushed to the medium.
    std::vector<std::uint8_t> largeImage(kLargeCaptureBytes);
    for (auto& byte : largeImage) byte = static_cast<std::uint8_t>(random());
    std::vector<double> ingests;
    for (int run = 0; run < kIngestRuns; ++run) {
      const std::int64_t index = run * (itemCount / kIngestRuns);
      const FixtureText::Topics about = FixtureText::topics(random);
      const CaptureAttempt large =
          attempt(random, about, index, kGenerationsPerItem + run, largeImage);
      const auto ingestStart = std::chrono::steady_clock::now();
      store.ingest(urlOf(index), large, std::nullopt, &loaded.items);
      ingests.push_back(secondsSince(ingestStart));
    }
    fmt::print("ingest_seconds={:.3f}\n", median(ingests));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kvn-library-bench: %s\n", error.what());
    status = 1;
  }
  return status;
}
