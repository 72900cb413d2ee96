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
#include <charconv>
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

namespace {

namespace fs = std::filesystem;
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

// The standard file manager without flushes to the medium, for generating the library only.
class UnflushedFileManager : public kvn::FileManager {
 public:
  void synchronizeFile(const fs::path&) override {}
  void synchronizeDirectoryBestEffort(const fs::path&) override {}
  void synchronizeFileAt(const kvn::RootFolder&, const fs::path&) override {}
  void synchronizeDirectoryBestEffortAt(const kvn::RootFolder&, const fs::path&) override {}
};

// Sentence patterns; "{0}" is a place and "{1}" a subject of the item. Each item is about a few
// places and subjects of the lists below, so that a query for one of them matches a few percent
// of the items, as a real query does, instead of every item.
const std::vector<std::string_view> kJapaneseSentences = {
    "{0}で開かれた会議では、{1}について活発な議論が交わされた。",
    "新しい{1}は、利用者の声をもとに画面の構成を大きく見直したという。",
    "関係者によると、{0}の開発チームは今後も週に一度のペースで{1}の改善を続ける方針だ。",
    "専門家は、{1}の保存方法を誤ると長年の記録が失われる恐れがあると指摘する。",
    "この記事では、{1}を丸ごと保存するための手順を順番に説明します。",
    "{0}の会場には、平日にもかかわらず多くの来場者が詰めかけた。",
    "価格は据え置きとなったが、{1}の一部の機能は有料プランに移行する。",
    "次回の更新では、{1}の速度と正確さがさらに向上する見込みだ。",
    "{0}での調査の結果、回答者の約六割が「毎日使っている」と答えた。",
    "天気が崩れる予報のため、{0}の屋外の催しは中止または延期となる可能性がある。",
};

const std::vector<std::string_view> kEnglishSentences = {
    "The committee met in {0} on Tuesday to review the proposed changes to the {1}.",
    "According to the release notes, the {1} update improves stability on older machines.",
    "Readers in {0} can subscribe to the newsletter to receive a weekly summary of the news.",
    "The team said it would publish the full report on the {1} later this month.",
    "Prices in {0} are expected to remain stable through the end of the quarter.",
    "Archived pages keep their layout, images and text exactly as they were shown.",
    "The library holds years of captures, so every change must keep old records intact.",
    "Several visitors said the new {1} was easier to use than the previous one.",
};

const std::vector<std::string_view> kJapanesePlaces = {
    "東京", "大阪", "名古屋", "札幌", "福岡", "仙台", "広島", "神戸", "京都", "横浜",
    "那覇", "金沢", "長野",   "新潟", "静岡", "熊本", "松山", "高松", "岡山", "鹿児島"};
const std::vector<std::string_view> kJapaneseSubjects = {
    "予算案",         "検索機能", "写真共有サービス", "地図アプリ",   "電子書籍",
    "決済サービス",   "天気予報", "翻訳ツール",       "家計簿アプリ", "動画配信",
    "ニュースサイト", "乗換案内", "会議システム",     "学習アプリ",   "在庫管理",
    "予約システム",   "健康管理", "音楽配信",         "求人サイト",   "防災情報"};
const std::vector<std::string_view> kEnglishPlaces = {
    "Tokyo", "Osaka", "Berlin", "Lisbon", "Toronto", "Nairobi", "Seoul",
    "Oslo",  "Lima",  "Dublin", "Austin", "Perth",   "Hanoi",   "Zurich",
    "Quito", "Accra", "Kyiv",   "Cairo",  "Denver",  "Manila"};
const std::vector<std::string_view> kEnglishSubjects = {
    "budget",         "search engine",   "photo service",    "map app",        "e-book reader",
    "payment system", "weather service", "translation tool", "video platform", "news site",
    "route planner",  "meeting system",  "learning app",     "booking system", "music service",
    "job board",      "health tracker",  "inventory system", "disaster alert", "spreadsheet"};

// The places and subjects an item is about.
struct Topics {
  std::vector<std::string_view> japanesePlaces, japaneseSubjects, englishPlaces, englishSubjects;
};

// A few entries of a list, picked at random (repeats allowed).
std::vector<std::string_view> some(std::mt19937& random,
                                   const std::vector<std::string_view>& list) {
  return {list[random() % list.size()], list[random() % list.size()]};
}

Topics topics(std::mt19937& random) {
  return Topics{some(random, kJapanesePlaces), some(random, kJapaneseSubjects),
                some(random, kEnglishPlaces), some(random, kEnglishSubjects)};
}

std::string_view pick(std::mt19937& random, const std::vector<std::string_view>& list) {
  return list[random() % list.size()];
}

std::string bodyText(std::mt19937& random, const Topics& about) {
  const std::size_t target =
      std::uniform_int_distribution<std::size_t>(kShortestBodyBytes, kLongestBodyBytes)(random);
  std::string text;
  while (text.size() < target) {
    if (random() % 3 == 0) {
      text += fmt::format(fmt::runtime(pick(random, kEnglishSentences)),
                          pick(random, about.englishPlaces), pick(random, about.englishSubjects));
      text += ' ';
    } else {
      text += fmt::format(fmt::runtime(pick(random, kJapaneseSentences)),
                          pick(random, about.japanesePlaces), pick(random, about.japaneseSubjects));
    }
    if (random() % 7 == 0) text += '\n';
  }
  return text;
}

std::string title(std::mt19937& random, const Topics& about, std::int64_t index) {
  return fmt::format("{}の{}、{}で発表 | Example News {}", pick(random, about.japanesePlaces),
                     pick(random, about.japaneseSubjects), pick(random, about.englishPlaces),
                     index);
}

std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

Date dateAt(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

CaptureAttempt attempt(std::mt19937& random, const Topics& about, std::int64_t index,
                       int generation, std::vector<std::uint8_t> image) {
  CaptureAttempt result{
      .status = CaptureStatus::succeeded,
      .imageData = std::move(image),
      .format = CaptureFormat::png,
      .pixelWidth = 1280,
      .pixelHeight = 20'000,
      .scale = 1.0,
      .title = title(random, about, index),
      .capturedAt = dateAt(1'600'000'000 + index * 600 + generation * 86'400),
      .metaFetched = true,
      .pageDescription = fmt::format("{}の{}についての記事", pick(random, about.japanesePlaces),
                                     pick(random, about.japaneseSubjects)),
      .bodyText = bodyText(random, about)};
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
  std::int64_t itemCount = kDefaultItemCount;
  if (argc > 1) {
    const std::string_view argument = argv[1];
    const auto [end, error] =
        std::from_chars(argument.data(), argument.data() + argument.size(), itemCount);
    if (error != std::errc() || end != argument.data() + argument.size() || itemCount < 1) {
      std::fprintf(stderr, "usage: kvn-library-bench [N]  (N: a positive number of items)\n");
      return 2;
    }
  }

  const bool keepsLibrary = argc > 2;
  fs::path library;
  if (keepsLibrary) {
    library = argv[2];
  } else {
    std::string pattern = (fs::temp_directory_path() / "kvn-library-bench-XXXXXX").string();
    if (!g_mkdtemp(pattern.data())) {
      std::fprintf(stderr, "cannot create a temporary folder\n");
      return 1;
    }
    library = pattern;
  }
  int status = 0;
  try {
    std::mt19937 random(kSeed);

    // The library, written by the store's own ingest.
    UnflushedFileManager unflushed;
    const LibraryStore generator(library, unflushed);
    const auto generatingStart = std::chrono::steady_clock::now();
    const bool generates = !fs::exists(generator.itemsURL());
    for (std::int64_t index = 0; generates && index < itemCount; ++index) {
      std::vector<ItemMetadata> known;
      const Topics about = topics(random);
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
      const CaptureAttempt large =
          attempt(random, topics(random), index, kGenerationsPerItem + run, largeImage);
      const auto ingestStart = std::chrono::steady_clock::now();
      store.ingest(urlOf(index), large, std::nullopt, &loaded.items);
      ingests.push_back(secondsSince(ingestStart));
    }
    fmt::print("ingest_seconds={:.3f}\n", median(ingests));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kvn-library-bench: %s\n", error.what());
    status = 1;
  }
  if (!keepsLibrary) {
    std::error_code ignored;
    fs::remove_all(library, ignored);
  }
  return status;
}
