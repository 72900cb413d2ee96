#include "BenchLibrary.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/CaptureAttempt.hpp"
#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNCore/Text/BodyTextTruncator.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "Measures.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/FixtureText.hpp"

namespace kvn::bench {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSeed = 11;

// The items of the detail pane's steps: one with many generations, one with texts long enough to
// hold the main loop for seconds if laid out whole, and one that holds many tags, so that the
// others' list of existing tags is long.
constexpr int kManyGenerations = 32;
constexpr std::size_t kLongNameBytes = 64 * 1024;
// As long as the library keeps a note or a body text.
constexpr std::size_t kLongNoteBytes = 1'000'000;
// The detail pane's items were captured this long ago, so that they come last in the grid and
// leave the steps before theirs as they were.
constexpr auto kDetailItemsAge = std::chrono::hours(24 * 365 * 20);
constexpr std::string_view kManyGenerationsURL = "https://detail-bench.example/many-generations";
constexpr std::string_view kLongTextsURL = "https://detail-bench.example/long-texts";
constexpr std::string_view kTagHolderURL = "https://detail-bench.example/tag-holder";
// The items the steps add beside the generated ones: the detail pane's three, the big capture,
// the site of many pages and the body text. The generated part is that much smaller, so that the
// library holds N items in all and stays within the count the application loads (25,000).
constexpr int kDetailItemCount = 3;
constexpr int kSiteDiffPageCount = 220;
constexpr std::int64_t kAddedItemCount = kDetailItemCount + 1 + kSiteDiffPageCount + 1;

// The items of the secondary windows' steps, added beside the detail pane's.
// A tall page captured at the three widths in many generations, for the compare window, the quick
// look and the generation list on big captures; the generations share two pictures per width.
constexpr std::string_view kBigCaptureURL = "https://big-capture-bench.example/tall-page";
constexpr int kBigGenerations = 32;
constexpr std::int64_t kBigCaptureHeight = 20'000;
constexpr std::int64_t kPCWidth = 1280;
constexpr std::int64_t kTabletWidth = 768;
constexpr std::int64_t kSmartphoneWidth = 390;
// The pages of the site for the site difference window.
constexpr int kSiteDiffPages = kSiteDiffPageCount;
// A page whose stored body text is as long as the library keeps one (a longer page's text is cut
// to it when captured), in lines of Japanese prose, for the body-text window.
constexpr std::string_view kBodyTextURL = "https://body-text-bench.example/long-article";
constexpr std::size_t kBodyTextBytes = 1'000'000;

// A text of `bytes` bytes on one line: words of Latin letters with spaces, as a pasted page gives.
std::string oneLineText(std::size_t bytes) {
  static constexpr std::string_view words = "lorem ipsum dolor sit amet consectetur adipiscing ";
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += words.substr(0, std::min(words.size(), bytes - text.size()));
  return text;
}

// The two ids an earlier run kept in `file` beside a kept library, if it did.
std::optional<std::pair<std::string, std::string>> keptIDs(const fs::path& file) {
  std::FILE* stream = std::fopen(file.c_str(), "r");
  if (!stream) return std::nullopt;
  char first[256] = {};
  char second[256] = {};
  const int read = std::fscanf(stream, "%255s %255s", first, second);
  std::fclose(stream);
  if (read != 2) return std::nullopt;
  return std::pair<std::string, std::string>(first, second);
}

// Keeps two ids in `file` for later runs on the same library.
void keepIDs(const fs::path& file, const std::string& first, const std::string& second) {
  if (std::FILE* stream = std::fopen(file.c_str(), "w")) {
    fmt::print(stream, "{} {}\n", first, second);
    std::fclose(stream);
  }
}

}  // namespace

fs::path prepareLibrary(const Arguments& arguments, const fs::path& temporary) {
  const fs::path folder = arguments.libraryCache.value_or(temporary);
  const fs::path library = folder / fmt::format("library-{}{}", arguments.itemCount,
                                                arguments.drawsImages ? "" : "-no-images");
  if (fs::exists(library / "items")) return library;
  const fs::path partial = library.string() + ".partial";
  fs::remove_all(partial);
  fs::create_directories(folder);
  const auto start = Clock::now();
  // The mixed library of the view model's benchmark, with up to three generations of real
  // captures per item unless left out.
  test::FixtureLibrary::Options options =
      test::FixtureLibrary::mixed(std::max<std::int64_t>(1, arguments.itemCount - kAddedItemCount));
  options.drawsImages = arguments.drawsImages;
  options.seed = kSeed;
  test::FixtureLibrary::generate(partial, options);
  fs::rename(partial, library);
  fmt::print(stderr, "generated {} items in {:.1f} s\n", arguments.itemCount,
             millisecondsBetween(start, Clock::now()) / 1000);
  return library;
}

DetailItems prepareDetailItems(const fs::path& library) {
  const fs::path idsFile = library.string() + ".detail-items";
  if (const auto kept = keptIDs(idsFile)) {
    return DetailItems{.manyGenerations = kept->first, .longTexts = kept->second};
  }
  const LibraryStore store(library);
  const Date now = test::FixtureLibrary::wholeSecondsNow();
  const auto attempt = [now](int generation, std::string bodyText) {
    return CaptureAttempt{.status = CaptureStatus::succeeded,
                          .imageData = std::vector<std::uint8_t>{'p', 'n', 'g'},
                          .format = CaptureFormat::png,
                          .pixelWidth = 1280,
                          .pixelHeight = 4000,
                          .scale = 1.0,
                          .title = "Detail bench page",
                          .capturedAt = now - kDetailItemsAge -
                                        std::chrono::hours(24 * (kManyGenerations - generation)),
                          .metaFetched = true,
                          .pageDescription = "A page for the detail pane's steps",
                          .bodyText = std::move(bodyText)};
  };
  DetailItems items;
  for (int generation = 1; generation <= kManyGenerations; ++generation) {
    items.manyGenerations =
        store
            .ingest(kManyGenerationsURL,
                    attempt(generation, fmt::format("Generation {}", generation)))
            .id;
  }
  ItemMetadata longTexts =
      store.ingest(kLongTextsURL, attempt(kManyGenerations, oneLineText(kLongNoteBytes)));
  longTexts.captures.back().label = oneLineText(kLongNameBytes);
  longTexts.captures.back().note = oneLineText(kLongNoteBytes);
  store.saveItem(longTexts);
  items.longTexts = longTexts.id;
  ItemMetadata holder = store.ingest(kTagHolderURL, attempt(kManyGenerations, "Tags"));
  for (int tag = 1; tag <= kLibraryTags; ++tag) {
    holder.tags.push_back(
        ItemTag{.name = fmt::format("bench-tag-{:04}", tag), .origin = TagOrigin::manual});
  }
  store.saveItem(holder);
  keepIDs(idsFile, items.manyGenerations, items.longTexts);
  return items;
}

SecondaryItems prepareSecondaryItems(const fs::path& library) {
  const fs::path idsFile = library.string() + ".secondary-items";
  if (const auto kept = keptIDs(idsFile)) {
    return SecondaryItems{.bigCapture = kept->first, .bodyText = kept->second};
  }
  const auto start = Clock::now();
  // Made in a library of their own and moved into `library` item folder by item folder: the
  // store's ingest looks through every item of the library it writes to, which for hundreds of
  // captures into a library of tens of thousands of items takes minutes.
  const fs::path partial = library.string() + ".secondary-partial";
  fs::remove_all(partial);
  const LibraryStore store(partial);
  const Date now = test::FixtureLibrary::wholeSecondsNow();
  const Date capturedBefore = now - kDetailItemsAge;
  // Two pictures per width, the generations taking them in turn, so that each pair differs.
  const auto picture = [](std::int64_t width, std::int64_t height, std::int64_t generation) {
    return test::FixtureImage::pagePNG({.width = width,
                                        .height = height,
                                        .siteColour = {30, 110, 90},
                                        .variation = 5,
                                        .generation = generation});
  };
  struct Width {
    ResponsiveWidth width;
    std::int64_t pixels;
  };
  const std::vector<Width> variants = {{ResponsiveWidth::tablet, kTabletWidth},
                                       {ResponsiveWidth::sp, kSmartphoneWidth}};
  std::vector<std::vector<std::uint8_t>> pcPictures;
  std::vector<std::vector<std::vector<std::uint8_t>>> variantPictures(variants.size());
  for (std::int64_t generation = 1; generation <= 2; ++generation) {
    pcPictures.push_back(picture(kPCWidth, kBigCaptureHeight, generation));
    for (std::size_t index = 0; index < variants.size(); ++index) {
      variantPictures[index].push_back(
          picture(variants[index].pixels, kBigCaptureHeight, generation));
    }
  }
  SecondaryItems items;
  for (int generation = 1; generation <= kBigGenerations; ++generation) {
    const std::size_t turn = static_cast<std::size_t>(generation % 2);
    CaptureAttempt attempt{
        .status = CaptureStatus::succeeded,
        .imageData = pcPictures[turn],
        .format = CaptureFormat::png,
        .pixelWidth = kPCWidth,
        .pixelHeight = kBigCaptureHeight,
        .scale = 1.0,
        .title = "Big capture bench page",
        .capturedAt = capturedBefore - std::chrono::hours(24 * (kBigGenerations - generation)),
        .metaFetched = true,
        .pageDescription = "A tall page for the secondary windows' steps",
        .bodyText = fmt::format("Generation {}", generation)};
    for (std::size_t index = 0; index < variants.size(); ++index) {
      attempt.variants.push_back(CaptureVariantImage{.width = variants[index].width,
                                                     .imageData = variantPictures[index][turn],
                                                     .format = CaptureFormat::png,
                                                     .pixelWidth = variants[index].pixels,
                                                     .pixelHeight = kBigCaptureHeight,
                                                     .scale = 1.0});
      attempt.attemptedVariantWidths.push_back(variants[index].width);
    }
    items.bigCapture = store.ingest(kBigCaptureURL, attempt).id;
  }

  std::vector<std::vector<std::uint8_t>> pagePictures;
  for (std::int64_t generation = 1; generation <= 4; ++generation) {
    pagePictures.push_back(test::FixtureImage::pagePNG({.width = 320,
                                                        .height = 600,
                                                        .siteColour = {160, 60, 40},
                                                        .variation = 9,
                                                        .generation = generation}));
  }
  for (int page = 0; page < kSiteDiffPages; ++page) {
    for (int capture = 0; capture < 2; ++capture) {
      store.ingest(fmt::format("https://{}/page/{}", kSiteDiffDomain, page),
                   CaptureAttempt{
                       .status = CaptureStatus::succeeded,
                       .imageData = pagePictures[static_cast<std::size_t>(capture * 2 + page % 2)],
                       .format = CaptureFormat::png,
                       .pixelWidth = 320,
                       .pixelHeight = 600,
                       .scale = 1.0,
                       .title = fmt::format("Site bench page {}", page),
                       .capturedAt = capturedBefore - std::chrono::hours(48 - capture),
                       .metaFetched = true});
    }
  }

  std::mt19937 random(kSeed);
  const test::FixtureText::Topics topics = test::FixtureText::topics(random);
  std::string body;
  while (body.size() < kBodyTextBytes)
    body += test::FixtureText::bodyText(random, topics, 40'000, 60'000);
  items.bodyText =
      store
          .ingest(kBodyTextURL,
                  CaptureAttempt{.status = CaptureStatus::succeeded,
                                 .imageData = std::vector<std::uint8_t>{'p', 'n', 'g'},
                                 .format = CaptureFormat::png,
                                 .pixelWidth = 1280,
                                 .pixelHeight = 4000,
                                 .scale = 1.0,
                                 .title = "Body text bench page",
                                 .capturedAt = capturedBefore,
                                 .metaFetched = true,
                                 .bodyText = BodyTextTruncator::truncate(body, kBodyTextBytes)})
          .id;
  for (const fs::directory_entry& item : fs::directory_iterator(partial / "items")) {
    fs::rename(item.path(), library / "items" / item.path().filename());
  }
  fs::remove_all(partial);
  keepIDs(idsFile, items.bigCapture, items.bodyText);
  fmt::print(stderr, "added the secondary windows' items in {:.1f} s\n",
             millisecondsBetween(start, Clock::now()) / 1000);
  return items;
}

void prepareEnvironment(const fs::path& folder, const fs::path& library) {
  const fs::path settingsFile = folder / "config" / "kavenna" / "defaults.json";
  fs::create_directories(settingsFile.parent_path());
  UserDefaults defaults(settingsFile);
  AppSettings::setLibraryLocationPath(library, defaults);
  LibraryBookmarkStore::saveBookmark(library, defaults);
  g_setenv("KVN_DEFAULTS_FILE", settingsFile.c_str(), TRUE);
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  for (const auto& [name, subfolder] :
       {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
        std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}}) {
    g_setenv(name, (folder / subfolder).c_str(), TRUE);
  }
}

}  // namespace kvn::bench
