// kvn-library-window-bench: the application's real library window on a generated library of N
// items, driven through the toolkit as a user drives it, with the longest main-loop gap of each
// step. Run it on a display (scripts/with-display); GSK_RENDERER=cairo chooses the renderer.
//
//   kvn-library-window-bench [N] [--library DIR] [--no-images]
//
// N defaults to 10,000. With --library the generated library is kept in DIR (one folder per
// shape, "library-<N>" or "library-<N>-no-images") and used again by later runs; without it,
// it is made in a temporary folder and removed at the end. Runs started side by side on the same
// kept library take turns, since the application refuses a second copy on one library. --no-images stores a few bytes
// instead of each PNG capture, so the cards show their placeholders.
//
// The application is made with its standard services, except an update check that reaches
// nothing, on a settings file and XDG folders of its own in a temporary folder. The steps, in
// order: start-up; the search typed letter by letter, submitted and cleared; every smart folder;
// three tags and the untagged filter, then the tag filter cleared; the site overview, three sites
// opened from it with a click and left with Back, the overview scrolled to its end and left; a
// click on the first card and the Right arrow through 50 cards, each step done once the detail
// pane shows the selected item; selection mode with select-all, and off again; the settings
// window opened and closed; the grid scrolled to its end a page at a time; then the detail pane:
// an item of 32 generations selected, each older generation chosen in its list in turn
// (detail_generations, one line), its list of the library's other tags opened with 1,000 tags in
// it, one of them added through the add field and removed again while the list is open, and the
// list closed; last, an item whose generation name is 64 KiB and whose note and body text are
// 1 MB on one line selected. These three items are added to the library before the application starts
// (to a kept library once, the first time).
//
// Then the secondary windows, on items also added before the start (once to a kept library): an
// item of 32 generations of 1,280 × 20,000 PC captures with 768- and 390-pixel-wide tablet and
// smartphone captures as tall, a site of 220 pages captured twice each, and an item whose body
// text is as long as the library keeps one (1 MB of Japanese lines; a longer page's text is cut
// to it when captured). The big item is selected and its generations chosen in turn
// (detail_generations_big); the compare window opened with the pane's "世代を比較", every mode
// clicked at the PC width, the pair stepped one generation back and forward again with the bar's
// arrows, the tablet and smartphone widths, every mode again, the PC width, and the window closed
// with Escape; the quick look opened with Space, scrolled five steps, its widths
// switched with Left one at a time, then with five quick presses, and closed with Escape. The
// body-text window is opened with the pane's button, jumped to its end and closed with Escape. In
// the site overview the largest site's domain is typed into the search field key by key, submitted
// with Return and the site opened with a click and left; the many-page site's "差分" opens the site
// difference window, which is waited for until its pass has listed the pages, scrolled to its end
// and closed with Escape. Last, the registration sheet is opened from the overview, switched to
// pasting, 5,000 URLs are pasted from the clipboard with Ctrl+V and parsed, its list is jumped to
// its end and the sheet closed with Escape; then a sheet over the library window searches the
// sitemap of a site, its domain typed and Return pressed, which a loopback server of this process
// answers with a sitemap of 20 MiB (5,000 pages with their images). That sheet is made here with
// the connection policy that admits the loopback server, as the sheet's tests make it: the
// application's own sheet refuses loopback addresses as every automatic download does.
//
// Clicks on cards and keys are real X input (xdotool); buttons are activated as a click
// activates them; text goes into the library search field through the field, and into the site
// search and the domain field by typed keys.
//
// A 5 ms timeout at G_PRIORITY_HIGH records the gaps of the main loop. Each step waits (at most
// a minute) until its result is on screen, then until the window has painted nothing for
// 100 ms, and prints
//   action=<name> max_gap_ms=<x> gaps_over_50ms=<n> shown_ms=<t> max_frame_ms=<f> max_paint_ms=<p>
//   max_busy_ms=<b> [peak_rss_mb=<m>]
// (on one line) where shown_ms is the time from the step's start to its result on screen,
// max_frame_ms the longest frame of the window (its layout and painting) and max_paint_ms the
// longest painting alone, from the end of the frame's layout to its end (the snapshot and the
// drawing): a gap longer than the frame was the application's own work.
// max_busy_ms is the most processor time the main thread spent between two ticks: on a crowded
// machine a gap longer than it was partly spent waiting for a processor. The steps of the windows
// that hold images (compare, quick look, site differences) add peak_rss_mb, the whole process's
// peak resident memory during the step (its peak is reset at the step's start). After the site
// difference window's list and the sitemap search come
//   site_diff_rows=<r> failed=<f>
//   sitemap_bytes=<b> sitemap_candidates=<c> notice="<text>"
// with the pages the window listed and could not compare, and the sitemap's size, the pages the
// sheet offered and its notice. The last lines are
//   startup_window_shown_ms=<x>   from the application's creation to the window's mapping
//   startup_first_cards_ms=<x> peak_rss_mb=<y>
// startup_first_cards_ms runs from the window's mapping to the first painted frame with an item
// card on screen; peak_rss_mb is the process's peak resident memory over the whole run. A step
// whose result never came prints "result=timeout" and makes the exit status 1.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>
#include <glibmm/main.h>
#include <gdkmm/clipboard.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/CaptureAttempt.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNCore/Sites/SiteMetadata.hpp"
#include "KVNCore/Sites/SiteStore.hpp"
#include "KVNCore/Text/BodyTextTruncator.hpp"
#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNPlatform/Base/AllocatorTuning.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/DetailPlaceholder.hpp"
#include "KavennaApp/BodyText/BodyTextView.hpp"
#include "KavennaApp/BodyText/BodyTextWindowController.hpp"
#include "KavennaApp/BodyText/ReadOnlyBodyTextView.hpp"
#include "KavennaApp/Compare/CompareMode.hpp"
#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/Compare/GenerationCompareView.hpp"
#include "KavennaApp/ItemDetail/BasicInformationSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailActionsView.hpp"
#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/ItemDetail/TagsSection.hpp"
#include "KavennaApp/MainWindow/ItemCardView.hpp"
#include "KavennaApp/MainWindow/ItemGridLimits.hpp"
#include "KavennaApp/MainWindow/LibraryPane.hpp"
#include "KavennaApp/MainWindow/LibrarySearchBar.hpp"
#include "KavennaApp/MainWindow/LibrarySidebar.hpp"
#include "KavennaApp/MainWindow/SiteCardView.hpp"
#include "KavennaApp/MainWindow/SiteOverviewPane.hpp"
#include "KavennaApp/Schedules/CandidateList.hpp"
#include "KavennaApp/Schedules/SiteRegistrationSheet.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffWindowController.hpp"
#include "KavennaApp/Viewer/PopOutContentView.hpp"
#include "KavennaApp/Viewer/PopOutImageWindow.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"
#include "Support/ActivatedRun.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/FixtureText.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/PeakMemory.hpp"
#include "Support/RealPointer.hpp"
#include "Support/RegistrationInputs.hpp"
#include "Support/ScriptedHTTPServer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/UnreachableUpdates.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kvn;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::int64_t kDefaultItemCount = 10'000;
constexpr auto kProbePeriod = 5ms;
constexpr auto kCountedGap = 50ms;
// How long a step may take to show its result before it counts as failed: far beyond anything a
// user would wait for, so that a slow machine is measured rather than cut off.
constexpr auto kResultLimit = 60s;
constexpr auto kStartupLimit = 180s;
// A window that has painted nothing for this long has finished the step's work on screen
// (late pictures, layout after the data); waited for at most kQuietLimit, since an animation
// may paint for ever.
constexpr auto kQuietPeriod = 100ms;
constexpr auto kQuietLimit = 5s;
// The window's size: cards in columns beside the detail pane, as on a desktop monitor.
constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 1000;
// A place name that about one generated page in ten mentions, typed in Latin letters.
constexpr std::string_view kSearchQuery = "Lisbon";
constexpr int kTagSteps = 3;
constexpr int kSiteSteps = 3;
constexpr int kArrowKeyMoves = 50;
// Scrolling goes by this part of a page, so that every card passes the screen.
constexpr double kScrollStep = 0.9;
constexpr int kMostScrollSteps = 1'000;

constexpr std::uint32_t kSeed = 11;

// The items of the detail pane's steps: one with many generations, one with texts long enough to
// hold the main loop for seconds if laid out whole, and one that holds many tags, so that the
// others' list of existing tags is long.
constexpr int kManyGenerations = 32;
constexpr std::size_t kLongNameBytes = 64 * 1024;
// As long as the library keeps a note or a body text.
constexpr std::size_t kLongNoteBytes = 1'000'000;
constexpr int kLibraryTags = 1'000;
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

constexpr const char* kUsage = "usage: kvn-library-window-bench [N] [--library DIR] [--no-images]\n";

struct Arguments {
  std::int64_t itemCount = kDefaultItemCount;
  std::optional<fs::path> libraryCache;
  bool drawsImages = true;
};

std::optional<Arguments> parse(int argc, char** argv) {
  Arguments arguments;
  bool countGiven = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view word = argv[index];
    if (word == "--no-images") {
      arguments.drawsImages = false;
    } else if (word == "--library" && index + 1 < argc) {
      arguments.libraryCache = fs::path(argv[++index]);
    } else if (!countGiven) {
      const auto [end, error] =
          std::from_chars(word.data(), word.data() + word.size(), arguments.itemCount);
      if (error != std::errc() || end != word.data() + word.size() || arguments.itemCount < 1) {
        return std::nullopt;
      }
      countGiven = true;
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

double millisecondsBetween(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double megabytes(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The library of the arguments' shape: the one kept in the cache folder, made there first when
// it is not yet; otherwise a new one in `temporary`. Made under another name and renamed when
// complete, so an interrupted run leaves nothing that a later run would take for a library.
fs::path prepareLibrary(const Arguments& arguments, const fs::path& temporary) {
  const fs::path folder = arguments.libraryCache.value_or(temporary);
  const fs::path library =
      folder / fmt::format("library-{}{}", arguments.itemCount,
                           arguments.drawsImages ? "" : "-no-images");
  if (fs::exists(library / "items")) return library;
  const fs::path partial = library.string() + ".partial";
  fs::remove_all(partial);
  fs::create_directories(folder);
  const auto start = Clock::now();
  // The mixed library of the view model's benchmark, with up to three generations of real
  // captures per item unless left out.
  test::FixtureLibrary::Options options = test::FixtureLibrary::mixed(
      std::max<std::int64_t>(1, arguments.itemCount - kAddedItemCount));
  options.drawsImages = arguments.drawsImages;
  options.seed = kSeed;
  test::FixtureLibrary::generate(partial, options);
  fs::rename(partial, library);
  fmt::print(stderr, "generated {} items in {:.1f} s\n", arguments.itemCount,
             millisecondsBetween(start, Clock::now()) / 1000);
  return library;
}

// The ids of the detail pane's items.
struct DetailItems {
  std::string manyGenerations;
  std::string longTexts;
};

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

// Adds the detail pane's items to `library`, unless an earlier run on it did; their ids are kept
// in a file beside it.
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
        store.ingest(kManyGenerationsURL, attempt(generation, fmt::format("Generation {}", generation))).id;
  }
  ItemMetadata longTexts = store.ingest(kLongTextsURL, attempt(kManyGenerations, oneLineText(kLongNoteBytes)));
  longTexts.captures.back().label = oneLineText(kLongNameBytes);
  longTexts.captures.back().note = oneLineText(kLongNoteBytes);
  store.saveItem(longTexts);
  items.longTexts = longTexts.id;
  ItemMetadata holder = store.ingest(kTagHolderURL, attempt(kManyGenerations, "Tags"));
  for (int tag = 1; tag <= kLibraryTags; ++tag) {
    holder.tags.push_back(ItemTag{.name = fmt::format("bench-tag-{:04}", tag), .origin = TagOrigin::manual});
  }
  store.saveItem(holder);
  keepIDs(idsFile, items.manyGenerations, items.longTexts);
  return items;
}

// The items of the secondary windows' steps, added beside the detail pane's.
// A tall page captured at the three widths in many generations, for the compare window, the quick
// look and the generation list on big captures; the generations share two pictures per width.
constexpr std::string_view kBigCaptureURL = "https://big-capture-bench.example/tall-page";
constexpr int kBigGenerations = 32;
constexpr std::int64_t kBigCaptureHeight = 20'000;
constexpr std::int64_t kPCWidth = 1280;
constexpr std::int64_t kTabletWidth = 768;
constexpr std::int64_t kSmartphoneWidth = 390;
// A site of many pages, each captured twice, for the site difference window.
constexpr std::string_view kSiteDiffDomain = "site-diff-bench.example";
constexpr int kSiteDiffPages = kSiteDiffPageCount;
// A page whose stored body text is as long as the library keeps one (a longer page's text is cut
// to it when captured), in lines of Japanese prose, for the body-text window.
constexpr std::string_view kBodyTextURL = "https://body-text-bench.example/long-article";
constexpr std::size_t kBodyTextBytes = 1'000'000;
// The registration sheet's inputs: a pasted list of as many URLs as a sitemap gives, and a
// sitemap as long as the sheet reads, on a site served by a loopback server.
constexpr int kPastedURLs = 5'000;
constexpr std::size_t kSitemapBytes = 20 * 1024 * 1024;
constexpr std::string_view kSitemapDomain = "sitemap-bench.example";
// The quick look is scrolled this many steps of most of a screen.
constexpr int kQuickLookScrollSteps = 5;

// The ids of the secondary windows' items.
struct SecondaryItems {
  std::string bigCapture;
  std::string bodyText;
};

// Adds the secondary windows' items to `library`, unless an earlier run on it did; their ids are
// kept in a file beside it.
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
      variantPictures[index].push_back(picture(variants[index].pixels, kBigCaptureHeight, generation));
    }
  }
  SecondaryItems items;
  for (int generation = 1; generation <= kBigGenerations; ++generation) {
    const std::size_t turn = static_cast<std::size_t>(generation % 2);
    CaptureAttempt attempt{.status = CaptureStatus::succeeded,
                           .imageData = pcPictures[turn],
                           .format = CaptureFormat::png,
                           .pixelWidth = kPCWidth,
                           .pixelHeight = kBigCaptureHeight,
                           .scale = 1.0,
                           .title = "Big capture bench page",
                           .capturedAt = capturedBefore -
                                         std::chrono::hours(24 * (kBigGenerations - generation)),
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
    pagePictures.push_back(test::FixtureImage::pagePNG(
        {.width = 320, .height = 600, .siteColour = {160, 60, 40}, .variation = 9, .generation = generation}));
  }
  for (int page = 0; page < kSiteDiffPages; ++page) {
    for (int capture = 0; capture < 2; ++capture) {
      store.ingest(fmt::format("https://{}/page/{}", kSiteDiffDomain, page),
                   CaptureAttempt{.status = CaptureStatus::succeeded,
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
  while (body.size() < kBodyTextBytes) body += test::FixtureText::bodyText(random, topics, 40'000, 60'000);
  items.bodyText =
      store.ingest(kBodyTextURL,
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

// Holds the kept library of one shape for this run alone, waiting while another run has it. Two
// copies of the application on one library are refused (the second shows "Kavenna is already
// running" over its window and takes no clicks), so runs started side by side on the same kept
// library take turns; runs on libraries of other shapes go on at once. The operating system
// lets go of the lock when the run ends, however it ends.
class KeptLibraryTurn {
 public:
  explicit KeptLibraryTurn(const fs::path& lockFile) {
    fs::create_directories(lockFile.parent_path());
    descriptor_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor_ < 0) throw std::runtime_error("cannot open " + lockFile.string());
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
    fmt::print(stderr, "waiting for another run on {}\n", lockFile.string());
    while (::flock(descriptor_, LOCK_EX) != 0) {
      if (errno != EINTR) throw std::runtime_error("cannot lock " + lockFile.string());
    }
  }
  ~KeptLibraryTurn() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  KeptLibraryTurn(const KeptLibraryTurn&) = delete;
  KeptLibraryTurn& operator=(const KeptLibraryTurn&) = delete;

 private:
  int descriptor_ = -1;
};

// The settings file of the run, naming the library as its location, and the XDG folders, all
// inside `folder`, so that nothing of the user's is read or written. Before the toolkit starts.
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

// Calls `visit` on every widget below `root`, depth first.
void forEachDescendant(Gtk::Widget& root, const std::function<void(Gtk::Widget&)>& visit) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    visit(*child);
    forEachDescendant(*child, visit);
  }
}

// Whether the widget is drawn and lies, at least in part, inside the scrolled window around it.
bool onScreen(Gtk::Widget& widget) {
  if (!widget.get_mapped() || widget.get_width() <= 0) return false;
  GtkWidget* scroller = gtk_widget_get_ancestor(widget.gobj(), GTK_TYPE_SCROLLED_WINDOW);
  if (!scroller) return true;
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget.gobj(), scroller, &bounds)) return false;
  const double height = gtk_widget_get_height(scroller);
  const double width = gtk_widget_get_width(scroller);
  return bounds.origin.y < height && bounds.origin.y + bounds.size.height > 0 &&
         bounds.origin.x < width && bounds.origin.x + bounds.size.width > 0;
}

// The cards of type Card with an entry bound that are on screen below `root`.
template <typename Card>
std::vector<Card*> cardsOnScreen(Gtk::Widget& root) {
  std::vector<Card*> cards;
  forEachDescendant(root, [&](Gtk::Widget& widget) {
    auto* card = dynamic_cast<Card*>(&widget);
    if (card && card->entry() && onScreen(*card)) cards.push_back(card);
  });
  return cards;
}

// The item cards with an entry bound that are on screen, from the grid's own list of the cards
// it made: a walk of the window's widgets would cost the main loop more than the steps it
// measures.
std::vector<ItemCardView*> itemCardsOnScreen(const ItemGridPane& grid) {
  std::vector<ItemCardView*> cards;
  for (ItemCardView* card : grid.cards()) {
    if (card->entry() && onScreen(*card)) cards.push_back(card);
  }
  return cards;
}

// One run of the steps on the application's window.
class WindowBench {
 public:
  // `created` is when the application was made.
  WindowBench(KavennaApp& app, test::MainLoopStallProbe& probe, Clock::time_point created,
              DetailItems detailItems, SecondaryItems secondaryItems)
      : app_(app),
        probe_(probe),
        created_(created),
        detailItems_(std::move(detailItems)),
        secondaryItems_(std::move(secondaryItems)) {
    // The windows are sized as they come, and their frames are watched for the quiet wait and
    // the first cards.
    app.signal_window_added().connect([this](Gtk::Window* window) { watch(*window); });
  }

  // Runs every step; whether every result came.
  bool run() {
    if (!startup()) return false;
    search();
    smartFolders();
    tags();
    sites();
    arrowKeys();
    selection();
    settings();
    scrollGridToEnd();
    detail();
    bigCapture();
    bodyTextWindow();
    siteSearchAndDifferences();
    registration();
    printStartup();
    return succeeded_;
  }

 private:
  LibraryViewModel& viewModel() { return app_.viewModel(); }
  MainWindow& window() { return *app_.mainWindow(); }
  ContentView& content() { return *window().contentView(); }
  ItemGridPane& itemGrid() { return content().gridPane().itemGrid(); }
  SiteOverviewPane& siteOverview() { return content().gridPane().siteOverview(); }
  LibrarySidebar& sidebar() { return content().sidebar(); }

  void watch(Gtk::Window& window) {
    // Once per window: the secondary windows are watched as they come, and again when a step
    // finds one that the application did not add to itself.
    static const GQuark watchedMark = g_quark_from_static_string("kvn-library-window-bench-watched");
    if (g_object_get_qdata(G_OBJECT(window.gobj()), watchedMark)) return;
    g_object_set_qdata(G_OBJECT(window.gobj()), watchedMark, GINT_TO_POINTER(1));
    if (dynamic_cast<MainWindow*>(&window)) {
      window.set_default_size(kWindowWidth, kWindowHeight);
      window.signal_map().connect([this] {
        if (shownAt_) return;
        shownAt_ = Clock::now();
        probe_.reset();
      });
    }
    const auto watchFrames = [this, &window] {
      GdkFrameClock* frames = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
      if (!frames) return;
      g_signal_connect(frames, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         static_cast<WindowBench*>(data)->frameBegan_ = Clock::now();
                       }),
                       this);
      // The window lays itself out and draws itself in handlers of its own, connected before
      // these: the painting starts when the layout handlers are through, and a frame without
      // layout paints from its start.
      g_signal_connect(frames, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         static_cast<WindowBench*>(data)->paintBegan_ = Clock::now();
                       }),
                       this);
      g_signal_connect(frames, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         static_cast<WindowBench*>(data)->paintBegan_ = Clock::now();
                       }),
                       this);
      g_signal_connect(frames, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         static_cast<WindowBench*>(data)->painted();
                       }),
                       this);
    };
    if (window.get_realized()) {
      watchFrames();
    } else {
      window.signal_realize().connect(watchFrames);
    }
  }

  void painted() {
    lastPaint_ = Clock::now();
    longestFrame_ = std::max(longestFrame_, millisecondsBetween(frameBegan_, lastPaint_));
    // A frame with nothing to draw skips its painting.
    if (paintBegan_ >= frameBegan_) {
      longestPaint_ = std::max(longestPaint_, millisecondsBetween(paintBegan_, lastPaint_));
    }
    if (shownAt_ && !firstCardsAt_ && app_.mainWindow() && app_.mainWindow()->contentView() &&
        !itemCardsOnScreen(itemGrid()).empty()) {
      firstCardsAt_ = lastPaint_;
    }
  }

  // Starts the gap probe and the frame figures of a new step.
  void resetProbes() {
    if (reportsMemory_) {
      // The process's peak so far is kept for the last line before the step's own is measured.
      // Reset before the probe starts: the reset gives the heap's free memory back, which on a
      // large library's heap holds the main thread for a while that is the bench's, not the
      // step's.
      peakBeforeSteps_ = std::max(peakBeforeSteps_, test::PeakMemory::peakBytes().value_or(0));
      test::PeakMemory::reset();
    }
    probe_.reset();
    longestFrame_ = 0;
    longestPaint_ = 0;
  }

  // Runs the main loop until `condition` holds or `limit` passes; whether it held.
  static bool waitFor(const std::function<bool()>& condition, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
      if (Clock::now() >= deadline) return false;
      // The probe's timeout wakes the loop at least every few milliseconds.
      g_main_context_iteration(nullptr, TRUE);
    }
    return true;
  }

  // Runs the main loop until the windows have painted nothing for the quiet period, counted
  // from now at the earliest: the loop runs at least that long after a result, so the probe
  // sees a gap that ended with it and the frames that follow it.
  void waitForQuiet() {
    const auto since = Clock::now();
    waitFor([this, since] { return Clock::now() - std::max(lastPaint_, since) >= kQuietPeriod; },
            kQuietLimit);
  }

  // One step: `act` as the user acts, then the wait for `shown` and for the quiet windows, with
  // the line of its figures.
  void step(const std::string& name, const std::function<void()>& act,
            const std::function<bool()>& shown) {
    resetProbes();
    const auto start = Clock::now();
    act();
    const bool came = waitFor(shown, kResultLimit);
    finishStep(name, start, came);
  }

  // Waits for the quiet windows after a step that began at `start` and whose result came or
  // not, and prints its line, with `extra` figures at its end.
  void finishStep(const std::string& name, Clock::time_point start, bool came,
                  const std::string& extra = {}) {
    const double shownMilliseconds = millisecondsBetween(start, Clock::now());
    waitForQuiet();
    fmt::print(
        "action={} max_gap_ms={:.1f} gaps_over_50ms={} shown_ms={:.1f} max_frame_ms={:.1f} "
        "max_paint_ms={:.1f} max_busy_ms={:.1f}{}{}{}\n",
        name, probe_.longestMilliseconds(), probe_.countedGaps(), shownMilliseconds, longestFrame_,
        longestPaint_, probe_.longestBusyMilliseconds(),
        reportsMemory_ ? fmt::format(" peak_rss_mb={:.1f}", megabytes(test::PeakMemory::peakBytes().value_or(0)))
                       : std::string(),
        extra, came ? "" : " result=timeout");
    if (!came) {
      succeeded_ = false;
      describeScreen();
    }
  }

  // ---- What the screen shows ----

  // What the grid shows against what it should, after a step whose result did not come.
  void describeScreen() {
    if (!app_.mainWindow() || !app_.mainWindow()->contentView()) {
      fmt::print(stderr, "  the library window is not shown\n");
      return;
    }
    // A window over the library window (an alert) takes its clicks and keys.
    for (Gtk::Window* other : Gtk::Window::list_toplevels()) {
      if (other == &window() || !other->get_mapped()) continue;
      std::vector<std::string> texts;
      forEachDescendant(*other, [&texts](Gtk::Widget& part) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&part); label && !label->get_text().empty()) {
          texts.push_back(label->get_text().raw());
        }
      });
      fmt::print(stderr, "  another window is shown: {} \"{}\"\n",
                 G_OBJECT_TYPE_NAME(other->gobj()), fmt::join(texts, " / "));
    }
    const std::vector<std::string> expected = expectedItemIDs();
    const std::vector<std::string> shown = itemIDsOnScreen();
    const std::vector<std::string> listed = content().gridPane().listedItemIDs();
    std::vector<std::string> unexpected;
    for (const std::string& id : shown) {
      if (std::find(expected.begin(), expected.end(), id) == expected.end()) unexpected.push_back(id);
    }
    fmt::print(stderr,
               "  folder={} search=\"{}\" sites={} reloading={} selected={} expected={} (first "
               "{}) listed={} (first {}) scrolled_to={:.0f} on_screen={} unexpected=({}) "
               "domains_on_screen={}\n",
               viewModel().selectedFolder().id(), viewModel().searchText(),
               viewModel().isViewingSites(), viewModel().isReloading(),
               viewModel().selectedItemID().value_or("-"), expected.size(),
               expected.empty() ? "-" : expected.front(), listed.size(),
               listed.empty() ? "-" : listed.front(),
               itemGrid().gridScroller().get_vadjustment()->get_value(), shown.size(),
               fmt::join(unexpected, " "), domainsOnScreen().size());
    fmt::print(stderr, "  domain={} history={}\n", viewModel().selectedDomain().value_or("-"),
               viewModel().folderNavigationHistory().states.size());
    describeGrid("item grid", itemGrid().grid(), itemGrid().gridScroller(), itemGrid().cards());
    describeGrid("site overview", siteOverview().grid(), siteOverview().gridScroller(),
                 siteOverview().cards());
  }

  // Where a grid's cards are, against its scrolled area.
  template <typename Card>
  void describeGrid(const char* name, ItemGridView& grid, Gtk::ScrolledWindow& scroller,
                    const std::vector<Card*>& cards) {
    const Glib::RefPtr<Gtk::Adjustment> adjustment = scroller.get_vadjustment();
    fmt::print(stderr,
               "  {}: mapped={} child_visible={} size={}x{} columns={} max_columns={} "
               "scroll={:.0f}/{:.0f} page={:.0f} cards={}\n",
               name, grid.get_mapped(), grid.get_child_visible(), grid.get_width(),
               grid.get_height(), grid.columnCount(), grid.get_max_columns(),
               adjustment->get_value(), adjustment->get_upper(), adjustment->get_page_size(),
               cards.size());
    // The mapped ones only: the others wait unparented or off screen for a slot.
    for (Card* card : cards) {
      if (!card->get_mapped()) continue;
      graphene_rect_t bounds{};
      const bool placed =
          gtk_widget_compute_bounds(GTK_WIDGET(card->gobj()), GTK_WIDGET(scroller.gobj()), &bounds);
      fmt::print(stderr, "    card bound={} placed={} {:.0f},{:.0f} {:.0f}x{:.0f}\n",
                 card->entry() != nullptr, placed, bounds.origin.x, bounds.origin.y,
                 bounds.size.width, bounds.size.height);
    }
  }

  // The ids of the items the grid is to show: the first of the displayed ones.
  std::vector<std::string> expectedItemIDs() {
    std::vector<std::string> ids;
    const LibraryItemList displayed = viewModel().displayedItems();
    for (std::size_t index = 0;
         index < displayed->size() && index < ItemGridLimits::maximumShownItems; ++index) {
      ids.push_back((*displayed)[index]->id);
    }
    return ids;
  }

  std::vector<std::string> itemIDsOnScreen() {
    std::vector<std::string> ids;
    for (ItemCardView* card : itemCardsOnScreen(itemGrid())) {
      ids.push_back(card->entry()->content().id);
    }
    return ids;
  }

  ItemCardView* cardOnScreen(const std::string& id) {
    for (ItemCardView* card : itemCardsOnScreen(itemGrid())) {
      if (card->entry()->content().id == id) return card;
    }
    return nullptr;
  }

  // Whether the grid shows the view model's items: every card on screen is one of them, and
  // the first of them is on screen unless the grid was scrolled; no card when there are none.
  bool gridShowsDisplayedItems() {
    if (!viewModel().hasLoaded() || viewModel().isReloading() || viewModel().isViewingSites()) {
      return false;
    }
    const std::vector<std::string> expected = expectedItemIDs();
    const std::vector<std::string> shown = itemIDsOnScreen();
    if (expected.empty()) return shown.empty();
    if (shown.empty()) return false;
    const std::set<std::string> expectedSet(expected.begin(), expected.end());
    for (const std::string& id : shown) {
      if (!expectedSet.count(id)) return false;
    }
    const bool scrolled = itemGrid().gridScroller().get_vadjustment()->get_value() > 0;
    return scrolled || std::find(shown.begin(), shown.end(), expected.front()) != shown.end();
  }

  std::vector<std::string> domainsOnScreen() {
    std::vector<std::string> domains;
    for (SiteCardView* card : cardsOnScreen<SiteCardView>(siteOverview())) {
      domains.push_back(card->entry()->site().domain);
    }
    return domains;
  }

  // Whether the site overview shows cards of the library's sites.
  bool overviewShowsSites() {
    if (!viewModel().isViewingSites()) return false;
    std::set<std::string> sites;
    for (const SiteGroup& site : *viewModel().sitesInLibrary()) sites.insert(site.domain);
    const std::vector<std::string> shown = domainsOnScreen();
    return !shown.empty() && std::all_of(shown.begin(), shown.end(), [&](const std::string& domain) {
      return sites.count(domain) > 0;
    });
  }

  // ---- Real input ----

  // Runs xdotool and the main loop until it has ended.
  void xdotool(const std::vector<std::string>& arguments) {
    bool ended = false;
    bool worked = false;
    if (!test::RealPointer::startXdotool(arguments, [&](bool succeeded) {
          ended = true;
          worked = succeeded;
        })) {
      fmt::print(stderr, "xdotool cannot be started\n");
      return;
    }
    waitFor([&] { return ended; }, kResultLimit);
    if (!worked) fmt::print(stderr, "xdotool {} failed\n", fmt::join(arguments, " "));
  }

  // A click of the primary button at (x, y) of the widget.
  void click(Gtk::Widget& widget, double x, double y) {
    test::RealPointer::WindowPoint at;
    if (!test::RealPointer::windowPoint(widget.gobj(), x, y, at)) {
      fmt::print(stderr, "no place on the screen to click\n");
      return;
    }
    xdotool({"mousemove", "--window", std::to_string(at.window), std::to_string(at.x),
             std::to_string(at.y), "click", "1"});
  }

  // A key pressed and released in the main window, which gets the keyboard first.
  void key(const std::string& name) { key(window(), name); }

  // Keys pressed and released in turn in `target`, given the keyboard first; "ctrl+v" presses
  // a combination.
  void key(Gtk::Window& target, const std::string& names) {
    test::RealPointer::WindowPoint at;
    if (!test::RealPointer::windowPoint(GTK_WIDGET(target.gobj()), 0, 0, at)) {
      fmt::print(stderr, "no window to send {} to\n", names);
      return;
    }
    std::vector<std::string> arguments = {"windowfocus", "--sync", std::to_string(at.window),
                                          "key", "--clearmodifiers"};
    std::string_view rest = names;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      arguments.emplace_back(rest.substr(0, space));
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    xdotool(arguments);
  }

  // `text` typed key by key into the focused control of `target`.
  void type(Gtk::Window& target, const std::string& text) {
    test::RealPointer::WindowPoint at;
    if (!test::RealPointer::windowPoint(GTK_WIDGET(target.gobj()), 0, 0, at)) return;
    xdotool({"windowfocus", "--sync", std::to_string(at.window), "type", "--clearmodifiers",
             "--delay", "15", text});
  }

  // ---- The steps ----

  bool startup() {
    const bool came = waitFor([this] { return firstCardsAt_.has_value(); }, kStartupLimit);
    finishStep("startup", shownAt_.value_or(Clock::now()), came);
    if (!came) printStartup();
    waitFor([this] { return viewModel().hasLoaded() && !viewModel().isReloading(); },
            kStartupLimit);
    return came;
  }

  void search() {
    LibrarySearchBar& bar = content().searchBar();
    step("search_focus", [this] { app_.activate_action("search"); },
         [&bar] { return bar.fieldHasFocus(); });
    std::string typed;
    for (const char letter : kSearchQuery) {
      typed += letter;
      step(fmt::format("search_type_{}", typed),
           [&bar, letter] {
             Gtk::Entry& field = bar.field();
             int position = field.get_text_length();
             field.insert_text(std::string(1, letter), 1, position);
             field.set_position(position);
           },
           [&bar, typed] { return bar.draftText() == typed; });
    }
    step("search_submit", [&bar] { bar.searchButton().activate(); },
         [this] {
           return viewModel().searchText() == kSearchQuery && gridShowsDisplayedItems();
         });
    step("search_clear", [&bar] { bar.clearButton().activate(); },
         [this] { return viewModel().searchText().empty() && gridShowsDisplayedItems(); });
  }

  void smartFolders() {
    // Every folder, the one shown at the start last, so that each click changes the scope.
    std::vector<SmartFolder> folders;
    const SmartFolder first = viewModel().selectedFolder();
    for (const SmartFolder& folder : SmartFolder::allCases) {
      if (folder != first) folders.push_back(folder);
    }
    folders.push_back(first);
    for (const SmartFolder& folder : folders) {
      step(fmt::format("folder_{}", folder.id()),
           [this, folder] { sidebar().smartFolderRow(folder).activate(); },
           [this, folder] {
             return viewModel().selectedFolder() == folder && gridShowsDisplayedItems();
           });
    }
  }

  void tags() {
    if (!sidebar().showsTagSection()) {
      fmt::print(stderr, "the library shows no tags\n");
      succeeded_ = false;
      return;
    }
    if (!sidebar().tagsExpanded()) {
      step("tags_expand", [this] { sidebar().tagHeaderButton().activate(); },
           [this] { return sidebar().untaggedRow() != nullptr; });
    }
    std::vector<std::string> names = sidebar().tagRowNames();
    names.resize(std::min<std::size_t>(names.size(), kTagSteps));
    for (std::size_t index = 0; index < names.size(); ++index) {
      const std::string name = names[index];
      step(fmt::format("tag_{}", index + 1),
           [this, name] {
             if (SidebarRow* row = sidebar().tagRow(name)) row->activate();
           },
           [this, name] {
             return viewModel().selectedTags() == std::set<std::string>{name} &&
                    gridShowsDisplayedItems();
           });
    }
    step("tag_untagged",
         [this] {
           if (SidebarRow* row = sidebar().untaggedRow()) row->activate();
         },
         [this] { return viewModel().untaggedOnly() && gridShowsDisplayedItems(); });
    step("tag_filter_cleared", [this] { sidebar().clearTagFilterButton().activate(); },
         [this] {
           return !viewModel().untaggedOnly() && viewModel().selectedTags().empty() &&
                  gridShowsDisplayedItems();
         });
  }

  void openSiteOverview(const std::string& name) {
    step(name, [this] { sidebar().sitesRow().activate(); },
         [this] { return overviewShowsSites(); });
  }

  void sites() {
    openSiteOverview("site_overview");
    std::set<std::string> opened;
    for (int index = 1; index <= kSiteSteps; ++index) {
      // A card of a site not opened yet, clicked on its picture.
      SiteCardView* card = nullptr;
      for (SiteCardView* candidate : cardsOnScreen<SiteCardView>(siteOverview())) {
        if (!opened.count(candidate->entry()->site().domain)) {
          card = candidate;
          break;
        }
      }
      if (!card) break;
      const std::string domain = card->entry()->site().domain;
      opened.insert(domain);
      step(fmt::format("site_{}", index),
           [this, card] { click(*card, card->get_width() / 2.0, SiteCardView::thumbnailHeight / 2.0); },
           [this] { return !viewModel().isViewingSites() && gridShowsDisplayedItems(); });
      step(fmt::format("site_{}_back", index), [this] { itemGrid().backButton().activate(); },
           [this] { return overviewShowsSites(); });
    }
    scroll("site_overview_scroll", siteOverview().gridScroller(), [this] {
      return !domainsOnScreen().empty();
    });
    step("site_overview_back", [this] { siteOverview().backButton().activate(); },
         [this] { return gridShowsDisplayedItems(); });
  }

  // Scrolls `scroller` to its end (or `mostSteps` steps down) a step at a time, each step waiting until `shown` holds after
  // a frame was painted at the new place.
  void scroll(const std::string& name, Gtk::ScrolledWindow& scroller,
              const std::function<bool()>& shown, int mostSteps = kMostScrollSteps) {
    resetProbes();
    const auto start = Clock::now();
    const Glib::RefPtr<Gtk::Adjustment> adjustment = scroller.get_vadjustment();
    bool came = true;
    int steps = 0;
    for (; steps < mostSteps; ++steps) {
      const double bottom = adjustment->get_upper() - adjustment->get_page_size();
      if (adjustment->get_value() >= bottom) break;
      const auto stepStart = Clock::now();
      adjustment->set_value(
          std::min(bottom, adjustment->get_value() + adjustment->get_page_size() * kScrollStep));
      came = waitFor([&] { return lastPaint_ > stepStart && shown(); }, kResultLimit);
      if (!came) break;
    }
    finishStep(name, start, came, fmt::format(" steps={}", steps));
  }

  void arrowKeys() {
    const std::vector<std::string> expected = expectedItemIDs();
    if (expected.size() < 2) return;
    // The keys go to the grid, not to the search field that the search left focused.
    window().unset_focus();
    ItemCardView* first = cardOnScreen(expected.front());
    if (!first) {
      fmt::print(stderr, "the first card is not on screen\n");
      describeScreen();
      succeeded_ = false;
      return;
    }
    const std::string firstID = expected.front();
    step("card_click",
         [this, first] { click(*first, first->get_width() / 2.0, ItemCardView::thumbnailHeight / 2.0); },
         [this, firstID] { return selectedOnScreen(firstID); });
    resetProbes();
    const auto start = Clock::now();
    bool came = true;
    int moves = 0;
    for (; moves < kArrowKeyMoves && moves + 1 < static_cast<int>(expected.size()); ++moves) {
      key("Right");
      const std::string next = expected[moves + 1];
      came = waitFor([&] { return selectedOnScreen(next); }, kResultLimit);
      if (!came) break;
    }
    finishStep("arrow_keys", start, came, fmt::format(" moves={}", moves));
  }

  // Whether the item is the selected one, its card is on screen drawn selected and the detail
  // pane shows its history.
  bool selectedOnScreen(const std::string& id) {
    if (viewModel().selectedItemID() != id) return false;
    ItemCardView* card = cardOnScreen(id);
    const ItemDetailView* detail = content().detailPane().itemDetail();
    return card && card->looksSelected() && detail && detail->itemID() == id &&
           detail->get_mapped();
  }

  void selection() {
    SelectionToolbarView& toolbar = itemGrid().selectionToolbar();
    const auto cardsShow = [this](const std::function<bool(ItemCardView&)>& test) {
      const std::vector<ItemCardView*> cards = itemCardsOnScreen(itemGrid());
      return !cards.empty() &&
             std::all_of(cards.begin(), cards.end(), [&](ItemCardView* card) { return test(*card); });
    };
    step("selection_mode", [&toolbar] { toolbar.modeButton().activate(); },
         [this, &toolbar, cardsShow] {
           return viewModel().isSelecting() && toolbar.showsSelectionControls() &&
                  cardsShow([](ItemCardView& card) { return card.showsCheckMark(); });
         });
    step("select_all", [&toolbar] { toolbar.selectAllButton().activate(); },
         [this, cardsShow] {
           return viewModel().selectedItemIDs().size() == expectedItemIDs().size() &&
                  cardsShow([](ItemCardView& card) { return card.checkMarkChecked(); });
         });
    step("selection_mode_off", [&toolbar] { toolbar.modeButton().activate(); },
         [this, cardsShow] {
           return !viewModel().isSelecting() &&
                  cardsShow([](ItemCardView& card) { return !card.showsCheckMark(); });
         });
  }

  void settings() {
    SettingsWindowController& controller = app_.settingsWindowController();
    step("settings_open", [this] { app_.activate_action("preferences"); },
         [&controller] { return controller.window() && controller.window()->get_mapped(); });
    step("settings_close",
         [&controller] {
           if (controller.window()) controller.window()->close();
         },
         [&controller] { return !controller.window() || !controller.window()->get_mapped(); });
  }

  void scrollGridToEnd() {
    const std::vector<std::string> expected = expectedItemIDs();
    scroll("grid_scroll_end", itemGrid().gridScroller(),
           [this] { return !itemIDsOnScreen().empty(); });
    step("grid_end_shown", [] {},
         [this, last = expected.empty() ? std::string() : expected.back()] {
           return last.empty() || cardOnScreen(last) != nullptr;
         });
  }

  // The detail pane of the selected item once it shows `id` with all its rows.
  ItemDetailView* detailShowing(const std::string& id) {
    ItemDetailView* detail = content().detailPane().itemDetail();
    if (!detail || detail->itemID() != id || !detail->get_mapped() || !detail->showsAllRows()) {
      return nullptr;
    }
    return detail;
  }

  // Selects the item; done once a frame was painted after the pane's note and full generation
  // list were mapped, so that their layout is part of the step.
  void selectForDetail(const std::string& name, const std::string& id) {
    std::optional<Clock::time_point> mappedAt;
    step(name, [this, id] { viewModel().setSelectedItemID(id); },
         [this, id, &mappedAt] {
           if (!mappedAt) {
             ItemDetailView* detail = detailShowing(id);
             if (!detail || !detail->generationList().isComplete() ||
                 !detail->generationList().get_mapped() ||
                 (detail->displayGeneration() && !detail->noteSection().get_mapped())) {
               return false;
             }
             mappedAt = Clock::now();
           }
           return lastPaint_ > *mappedAt;
         });
  }

  void detail() {
    selectForDetail("detail_select_many_generations", detailItems_.manyGenerations);
    stepThroughGenerations("detail_generations", detailItems_.manyGenerations);
    existingTags(detailItems_.manyGenerations);
    // Last, as laying out its texts may hold the window for minutes where they are not cut.
    selectForDetail("detail_select_long_texts", detailItems_.longTexts);
  }

  // Opens the list of existing tags of the item shown, adds one of them through the add field
  // and removes it again while the list is open, and closes the list.
  void existingTags(const std::string& id) {
    ItemDetailView* pane = detailShowing(id);
    TagsSection* tags = nullptr;
    for (ItemDetailSection* section : pane ? pane->sections() : std::vector<ItemDetailSection*>{}) {
      if (!tags) tags = dynamic_cast<TagsSection*>(section);
    }
    if (!tags) {
      fmt::print(stderr, "the detail pane shows no tags section\n");
      succeeded_ = false;
      return;
    }
    step("detail_tags_open", [tags] { tags->existingTagsButton().activate(); },
         [tags] { return tags->showingExistingTags(); });
    const std::string added = fmt::format("bench-tag-{:04}", kLibraryTags / 2);
    const auto hasAdded = [this, id, added] {
      ItemDetailView* detail = detailShowing(id);
      if (!detail) return false;
      const std::vector<ItemTag>& own = detail->item()->tags;
      return std::any_of(own.begin(), own.end(), [&](const ItemTag& tag) { return tag.name == added; });
    };
    step("detail_tag_add_while_open",
         [tags, added] {
           tags->nameField().set_text(added);
           tags->addButton().activate();
         },
         hasAdded);
    step("detail_tag_remove_while_open",
         [this, id, tags, added] {
           ItemDetailView* detail = detailShowing(id);
           const std::vector<ItemTag>& own = detail->item()->tags;
           for (std::size_t index = 0; index < own.size(); ++index) {
             if (own[index].name != added) continue;
             if (Gtk::Button* remove = tags->removeButton(index)) remove->activate();
           }
         },
         [hasAdded] { return !hasAdded(); });
    step("detail_tags_close", [tags] { tags->existingTagsButton().activate(); },
         [tags] { return !tags->showingExistingTags(); });
  }

  // Chooses each generation of the selected item in its list but the displayed one, newest first,
  // each step done once the pane displays it and has painted a frame since.
  void stepThroughGenerations(const std::string& name, const std::string& id) {
    ItemDetailView* pane = detailShowing(id);
    if (!pane) return;
    resetProbes();
    const auto start = Clock::now();
    bool came = true;
    int moves = 0;
    for (GenerationRow* row : std::vector<GenerationRow*>(pane->generationList().rows())) {
      const LibraryItem item = pane->item();
      const CaptureGeneration& generation = item->captures[static_cast<std::size_t>(row->index())];
      if (!generation.path || pane->isDisplayed(generation)) continue;
      const std::string path = *generation.path;
      const auto moveStart = Clock::now();
      row->activate();
      ++moves;
      came = waitFor(
          [&] {
            ItemDetailView* detail = detailShowing(id);
            return detail && detail->displayGeneration() &&
                   detail->displayGeneration()->path == path && lastPaint_ > moveStart;
          },
          kResultLimit);
      if (!came) break;
    }
    finishStep(name, start, came, fmt::format(" moves={}", moves));
  }

  // ---- The secondary windows ----

  // A condition that holds once `condition` has held and a frame was painted after it first did,
  // so that the result's drawing is part of the step.
  std::function<bool()> paintedAfter(std::function<bool()> condition) {
    auto heldAt = std::make_shared<std::optional<Clock::time_point>>();
    return [this, condition = std::move(condition), heldAt] {
      if (!*heldAt) {
        if (!condition()) return false;
        *heldAt = Clock::now();
      }
      return lastPaint_ > **heldAt;
    };
  }

  // The first section of type Section of the detail pane, or null.
  template <typename Section>
  static Section* detailSection(ItemDetailView* pane) {
    if (!pane) return nullptr;
    for (ItemDetailSection* section : pane->sections()) {
      if (auto* found = dynamic_cast<Section*>(section)) return found;
    }
    return nullptr;
  }

  // The first widget of type Widget below `root` that `test` accepts, or null.
  template <typename Widget>
  static Widget* findBelow(Gtk::Widget& root, const std::function<bool(Widget&)>& test) {
    Widget* found = nullptr;
    forEachDescendant(root, [&](Gtk::Widget& widget) {
      auto* candidate = dynamic_cast<Widget*>(&widget);
      if (!found && candidate && test(*candidate)) found = candidate;
    });
    return found;
  }

  // The toggle button titled `label` in `window`, or null.
  static Gtk::ToggleButton* toggleTitled(Gtk::Window* window, const std::string& label) {
    if (!window) return nullptr;
    return findBelow<Gtk::ToggleButton>(
        *window, [&](Gtk::ToggleButton& button) { return button.get_label().raw() == label; });
  }

  static std::string modeName(CompareMode mode) {
    switch (mode) {
      case CompareMode::onionSkin: return "onion_skin";
      case CompareMode::swipe: return "swipe";
      case CompareMode::sideBySide: return "side_by_side";
      case CompareMode::difference: return "difference";
    }
    return "other";
  }

  static std::string widthName(ResponsiveWidth width) {
    if (width == ResponsiveWidth::pc) return "pc";
    if (width == ResponsiveWidth::tablet) return "tablet";
    return "sp";
  }

  void failed(const std::string& what) {
    fmt::print(stderr, "{}\n", what);
    succeeded_ = false;
  }

  // The item of big captures: selected, its generations stepped through, compared and looked at.
  void bigCapture() {
    const std::string id = secondaryItems_.bigCapture;
    selectForDetail("detail_select_big_capture", id);
    stepThroughGenerations("detail_generations_big", id);
    compareWindow(id);
    quickLook();
  }

  // Opens the compare window with the detail pane's "世代を比較", switches every mode at the PC
  // width, every width, every mode at the smartphone width, and closes it with Escape.
  void compareWindow(const std::string& id) {
    ItemDetailActionsView* actions = detailSection<ItemDetailActionsView>(detailShowing(id));
    if (!actions) return failed("the detail pane shows no actions");
    CompareWindowController& compare = app_.compareWindowController();
    reportsMemory_ = true;
    step("compare_open",
         [actions] {
           Gtk::Button* button = nullptr;
           for (Gtk::Widget* control : actions->controls(actions->shownArrangement())) {
             auto* candidate = dynamic_cast<Gtk::Button*>(control);
             const Glib::ustring action = candidate ? candidate->get_action_name() : Glib::ustring();
             if (action.size() > 8 && action.raw().ends_with(".compare")) button = candidate;
           }
           if (button) {
             button->activate();
           } else {
             // The narrow arrangement keeps it in the menu "その他", whose item runs the action.
             actions->actions()->activate_action("compare", Glib::Variant<Glib::ustring>::create(""));
           }
         },
         paintedAfter([this, &compare] {
           if (compare.window()) watch(*compare.window());
           GenerationCompareView* view = compare.view();
           return view && view->get_mapped() && view->isSettled() && view->olderImage() &&
                  view->newerImage();
         }));
    if (!compare.view()) {
      reportsMemory_ = false;
      return failed("the compare window did not open");
    }
    const auto modes = [&](const std::string& width) {
      // Every mode, the one shown first last, so that each click changes it.
      std::vector<CompareMode> order;
      const CompareMode first = compare.view()->model().mode();
      for (CompareMode mode : allCompareModes) {
        if (mode != first) order.push_back(mode);
      }
      order.push_back(first);
      for (CompareMode mode : order) {
        step(fmt::format("compare_{}_{}", width, modeName(mode)),
             [&compare, mode] {
               if (Gtk::ToggleButton* button = toggleTitled(compare.window(), compareModeLabel(mode))) {
                 button->activate();
               }
             },
             paintedAfter([&compare, mode] {
               GenerationCompareView* view = compare.view();
               return view && view->model().mode() == mode && view->isSettled();
             }));
      }
    };
    const auto width = [&](ResponsiveWidth chosen) {
      step(fmt::format("compare_width_{}", widthName(chosen)),
           [&compare, chosen] {
             if (Gtk::ToggleButton* button = toggleTitled(compare.window(), chosen.label())) {
               button->activate();
             }
           },
           paintedAfter([&compare, chosen] {
             GenerationCompareView* view = compare.view();
             return view && view->model().compareWidth() == chosen && view->isSettled() &&
                    view->olderImage() && view->newerImage();
           }));
    };
    modes("pc");
    // The pair one generation back and forward again with the bar's arrows: both pages load anew.
    for (const auto& [name, back] : {std::pair{"compare_pair_back", true}, std::pair{"compare_pair_forward", false}}) {
      const std::int64_t newer = compare.view()->model().newerIndex() + (back ? -1 : 1);
      step(name,
           [&compare, back = back] {
             GenerationCompareView* view = compare.view();
             (back ? view->stepBackButton() : view->stepForwardButton()).activate();
           },
           paintedAfter([&compare, newer] {
             GenerationCompareView* view = compare.view();
             return view && view->model().newerIndex() == newer && view->isSettled() &&
                    view->olderImage() && view->newerImage();
           }));
    }
    width(ResponsiveWidth::tablet);
    width(ResponsiveWidth::sp);
    modes("sp");
    width(ResponsiveWidth::pc);
    step("compare_close",
         [this, &compare] {
           if (compare.window()) key(*compare.window(), "Escape");
         },
         [&compare] { return compare.window() == nullptr; });
    reportsMemory_ = false;
  }

  // The quick look of the selected item with Space: opened, scrolled a few steps, its widths
  // switched one at a time and then quickly, closed with Escape.
  void quickLook() {
    PopOutWindowController& viewer = app_.popOutViewer();
    const auto shows = [this, &viewer](std::int64_t position) {
      return paintedAfter([this, &viewer, position] {
        PopOutImageWindow* shown = viewer.imageWindow();
        if (shown) watch(*shown);
        return shown && shown->get_mapped() && !viewer.isLoading() && !viewer.entries().empty() &&
               viewer.selectedIndex() == position;
      });
    };
    // Space goes to the grid's selection, not to a field of the detail pane.
    window().unset_focus();
    reportsMemory_ = true;
    const auto sources = static_cast<std::int64_t>(
        viewModel().previewSources(*app_.loadedItem(secondaryItems_.bigCapture)).size());
    step("quicklook_open", [this] { key("space"); }, shows(sources - 1));
    if (!viewer.imageWindow()) {
      reportsMemory_ = false;
      return failed("the quick look did not open");
    }
    scroll("quicklook_scroll", viewer.imageWindow()->contentView().scroller(), [] { return true; },
           kQuickLookScrollSteps);
    const auto press = [this, &viewer](const std::string& keys) {
      if (viewer.imageWindow()) key(*viewer.imageWindow(), keys);
    };
    // Smaller widths come first: Left goes from the PC width to the tablet and the smartphone,
    // Right beyond the PC width to all of them side by side.
    step("quicklook_width_tablet", [press] { press("Left"); }, shows(sources - 2));
    step("quicklook_width_sp", [press] { press("Left"); }, shows(sources - 3));
    step("quicklook_widths_quick", [press] { press("Right Right Right Left Right"); }, shows(sources));
    step("quicklook_width_pc", [press] { press("Left"); }, shows(sources - 1));
    step("quicklook_close", [press] { press("Escape"); },
         [&viewer] { return viewer.imageWindow() == nullptr; });
    reportsMemory_ = false;
  }

  // The body-text window of the item with the longest body text the library keeps: opened with
  // the detail pane's button, shown to its end, closed with Escape.
  void bodyTextWindow() {
    const std::string id = secondaryItems_.bodyText;
    selectForDetail("detail_select_body_text", id);
    BasicInformationSection* information = detailSection<BasicInformationSection>(detailShowing(id));
    if (!information) return failed("the detail pane shows no basic information");
    waitFor([information] { return information->bodyTextButton().get_sensitive(); }, kResultLimit);
    BodyTextWindowController& controller = app_.bodyTextWindowController();
    step("body_text_open", [information] { information->bodyTextButton().activate(); },
         paintedAfter([this, &controller] {
           Gtk::Window* shown = controller.window();
           if (shown) watch(*shown);
           BodyTextView* view = controller.view();
           return shown && shown->get_mapped() && view && view->characterCount() &&
                  view->textView() && view->textView()->isFilled();
         }));
    if (!controller.view() || !controller.view()->textView()) return failed("no body-text window");
    step("body_text_end",
         [&controller] {
           const Glib::RefPtr<Gtk::Adjustment> adjustment =
               controller.view()->textView()->get_vadjustment();
           adjustment->set_value(adjustment->get_upper());
         },
         paintedAfter([&controller] {
           const Glib::RefPtr<Gtk::Adjustment> adjustment =
               controller.view()->textView()->get_vadjustment();
           return adjustment->get_value() > 0 &&
                  adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;
         }));
    step("body_text_close",
         [this, &controller] {
           if (controller.window()) key(*controller.window(), "Escape");
         },
         [&controller] { return !controller.window() || !controller.window()->get_mapped(); });
  }

  // Types `domain` into the emptied search field of the site overview and submits it with
  // Return, each a step of its own, until its card alone is on screen.
  void findSite(const std::string& prefix, const std::string& domain) {
    LibrarySearchBar& bar = content().searchBar();
    if (!bar.draftText().empty() || !viewModel().searchText().empty()) {
      step(prefix + "_clear", [&bar] { bar.clearButton().activate(); },
           [this, &bar] { return bar.draftText().empty() && overviewShowsSites(); });
    }
    step(prefix + "_focus", [this] { app_.activate_action("search"); },
         [&bar] { return bar.fieldHasFocus(); });
    step(prefix + "_type", [this, domain] { type(window(), domain); },
         [&bar, domain] { return bar.draftText() == domain; });
    step(prefix + "_submit", [this] { key("Return"); },
         paintedAfter([this, domain] {
           return viewModel().searchText() == domain && viewModel().isViewingSites() &&
                  !siteOverview().isFilling() &&
                  domainsOnScreen() == std::vector<std::string>{domain};
         }));
  }

  // Finds the library's largest site by its domain typed into the overview's search, opens it
  // and goes back; then the site difference window of the many-page site, its list scrolled to
  // its end, closed with Escape; last the search cleared.
  void siteSearchAndDifferences() {
    std::string largest;
    std::int64_t most = 0;
    for (const SiteGroup& site : *viewModel().sitesInLibrary()) {
      if (site.count > most) {
        most = site.count;
        largest = site.domain;
      }
    }
    openSiteOverview("site_find_overview");
    findSite("site_find", largest);
    if (SiteCardView* card = siteOverview().cardFor(largest)) {
      step("site_find_open",
           [this, card] { click(*card, card->get_width() / 2.0, SiteCardView::thumbnailHeight / 2.0); },
           [this, largest] {
             return !viewModel().isViewingSites() && viewModel().selectedDomain() == largest &&
                    gridShowsDisplayedItems();
           });
      step("site_find_back", [this] { itemGrid().backButton().activate(); },
           [this] { return overviewShowsSites(); });
    } else {
      failed("the largest site's card is not on screen");
    }
    const std::string domain(kSiteDiffDomain);
    if (largest != domain || domainsOnScreen() != std::vector<std::string>{domain}) {
      findSite("site_diff_find", domain);
    }
    SiteCardView* card = siteOverview().cardFor(domain);
    if (!card) return failed("the many-page site's card is not on screen");
    SiteDiffWindowController& differences = app_.siteDiffWindowController();
    reportsMemory_ = true;
    step("site_diff_open", [card] { card->differencesButton().activate(); },
         paintedAfter([this, &differences] {
           Gtk::Window* shown = differences.window();
           if (shown) watch(*shown);
           const SiteDiffView* view = differences.view();
           return shown && shown->get_mapped() && view && view->didRun() && !view->isComputing() &&
                  !view->rowViews().empty();
         }));
    if (SiteDiffView* view = differences.view()) {
      fmt::print("site_diff_rows={} failed={}\n", view->rows().size(), view->failedPages().size());
      scroll("site_diff_scroll", view->listScroller(), [] { return true; });
    }
    step("site_diff_close",
         [this, &differences] {
           if (differences.window()) key(*differences.window(), "Escape");
         },
         [&differences] { return !differences.window() || !differences.window()->get_mapped(); });
    reportsMemory_ = false;
    LibrarySearchBar& bar = content().searchBar();
    step("site_find_clear", [&bar] { bar.clearButton().activate(); },
         [this] { return viewModel().searchText().empty() && overviewShowsSites(); });
  }

  // The registration sheet from the site overview: the paste mode, a list of URLs pasted from
  // the clipboard with Ctrl+V, parsed, the list scrolled to its end, closed with Escape. Then
  // the same sheet on a site whose sitemap of 20 MiB a loopback server serves: its domain typed,
  // fetched with Return, closed. The application's own sheet refuses loopback addresses, as
  // every automatic download does, so that search runs on a sheet made here over the library
  // window with the policy that admits the loopback server, as the sheet's tests make it.
  void registration() {
    if (!viewModel().isViewingSites()) openSiteOverview("registration_overview");
    const auto sheet = [this] { return content().siteRegistrationSheet(); };
    step("registration_open", [this] { siteOverview().registerButton().activate(); },
         paintedAfter([this, sheet] {
           if (sheet()) watch(*sheet());
           return sheet() && sheet()->get_mapped();
         }));
    if (!sheet()) return failed("the registration sheet did not open");
    step("registration_paste_mode", [sheet] { sheet()->pasteModeButton().activate(); },
         paintedAfter([sheet] {
           return sheet()->mode() == SiteRegistrationSheet::InputMode::paste &&
                  sheet()->pasteEditor().get_mapped();
         }));
    const std::string pasted = test::pastedURLList(kPastedURLs);
    // Copied elsewhere before the step, as a user copies a list from another program.
    sheet()->pasteEditor().textView().grab_focus();
    sheet()->pasteEditor().get_clipboard()->set_text(pasted);
    const int characters = static_cast<int>(g_utf8_strlen(pasted.data(), static_cast<gssize>(pasted.size())));
    step("registration_paste", [this, sheet] { key(*sheet(), "ctrl+v"); },
         paintedAfter([sheet, characters] {
           return sheet()->pasteEditor().textView().get_buffer()->get_char_count() >= characters;
         }));
    step("registration_parse", [sheet] { sheet()->parseButton().activate(); },
         paintedAfter([sheet] {
           CandidateList& candidates = sheet()->candidates();
           return candidates.size() == static_cast<std::size_t>(kPastedURLs) &&
                  candidates.shownCount() == candidates.size();
         }));
    step("registration_scroll_end",
         [sheet] {
           const Glib::RefPtr<Gtk::Adjustment> adjustment = sheet()->candidates().get_vadjustment();
           adjustment->set_value(adjustment->get_upper());
         },
         paintedAfter([sheet] {
           const Glib::RefPtr<Gtk::Adjustment> adjustment = sheet()->candidates().get_vadjustment();
           return adjustment->get_value() > 0 &&
                  adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;
         }));
    step("registration_close", [this, sheet] { key(*sheet(), "Escape"); },
         [sheet] { return !sheet() || !sheet()->get_mapped(); });

    test::ScriptedHTTPServer server;
    const std::string sitemap = test::SitemapText::withImages(kSitemapDomain, kSitemapBytes);
    server.route("/sitemap.xml", {200, {{"Content-Type", "application/xml"}}, sitemap});
    const std::string domain(kSitemapDomain);
    viewModel().siteStore().saveSite(
        SiteMetadata(domain, fmt::format("http://{}:{}/sitemap.xml", domain, server.port())));
    const GuardedConnectionPolicy policy{
        .admitsLoopback = true,
        .pinnedAddresses = {fmt::format("{}:{}:127.0.0.1", domain, server.port()),
                            fmt::format("{}:443:127.0.0.1", domain), fmt::format("{}:80:127.0.0.1", domain)}};
    std::unique_ptr<SiteRegistrationSheet> sitemapSheet;
    bool dismissed = false;
    step("sitemap_sheet_open",
         [&] {
           sitemapSheet = std::make_unique<SiteRegistrationSheet>(
               &window(), viewModel(), [&dismissed] { dismissed = true; }, policy);
           sitemapSheet->present();
         },
         paintedAfter([this, &sitemapSheet] {
           watch(*sitemapSheet);
           return sitemapSheet->get_mapped() && sitemapSheet->domainField().get_mapped();
         }));
    sitemapSheet->domainField().grab_focus();
    step("sitemap_type_domain", [&] { type(*sitemapSheet, domain); },
         [&] { return sitemapSheet->domainField().get_text().raw() == domain; });
    step("sitemap_fetch", [&] { key(*sitemapSheet, "Return"); },
         paintedAfter([&] {
           CandidateList& candidates = sitemapSheet->candidates();
           return !sitemapSheet->isLoading() &&
                  (candidates.size() > 0 || sitemapSheet->notice().has_value()) &&
                  candidates.shownCount() == candidates.size();
         }));
    fmt::print("sitemap_bytes={} sitemap_candidates={} notice=\"{}\"\n", sitemap.size(),
               sitemapSheet->candidates().size(), sitemapSheet->notice().value_or(""));
    if (sitemapSheet->candidates().size() == 0) failed("the sitemap gave no pages");
    step("sitemap_close", [&] { key(*sitemapSheet, "Escape"); },
         [&] { return dismissed && !sitemapSheet->get_mapped(); });
    sitemapSheet.reset();
  }

  void printStartup() {
    const double windowShown =
        shownAt_ ? millisecondsBetween(created_, *shownAt_) : -1.0;
    const double firstCards =
        shownAt_ && firstCardsAt_ ? millisecondsBetween(*shownAt_, *firstCardsAt_) : -1.0;
    fmt::print("startup_window_shown_ms={:.1f}\n", windowShown);
    fmt::print("startup_first_cards_ms={:.1f} peak_rss_mb={:.1f}\n", firstCards,
               megabytes(std::max(peakBeforeSteps_, test::PeakMemory::peakBytes().value_or(0))));
  }

  KavennaApp& app_;
  test::MainLoopStallProbe& probe_;
  Clock::time_point created_;
  DetailItems detailItems_;
  SecondaryItems secondaryItems_;
  // Whether the steps print the process's peak memory during them, and the peak before the
  // first of them reset it.
  bool reportsMemory_ = false;
  std::int64_t peakBeforeSteps_ = 0;
  std::optional<Clock::time_point> shownAt_;
  std::optional<Clock::time_point> firstCardsAt_;
  Clock::time_point lastPaint_ = Clock::now();
  // When the frame being drawn began (its layout included) and when its painting began.
  Clock::time_point frameBegan_ = Clock::now();
  Clock::time_point paintBegan_ = Clock::now();
  // The longest frame and the longest painting of one since the step began, in milliseconds.
  double longestFrame_ = 0;
  double longestPaint_ = 0;
  bool succeeded_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  // The application's own main does the same first.
  AllocatorTuning::apply();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::optional<Arguments> arguments = parse(argc, argv);
  if (!arguments) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!g_getenv("DISPLAY")) {
    fmt::print(stderr, "the benchmark needs an X display: run it under scripts/with-display\n");
    return 2;
  }
  const test::TemporaryDirectory folder;
  fs::path library;
  DetailItems detailItems;
  SecondaryItems secondaryItems;
  std::optional<KeptLibraryTurn> turn;
  try {
    if (arguments->libraryCache) {
      turn.emplace(*arguments->libraryCache /
                   fmt::format("library-{}{}.lock", arguments->itemCount,
                               arguments->drawsImages ? "" : "-no-images"));
    }
    library = prepareLibrary(*arguments, folder.path());
    detailItems = prepareDetailItems(library);
    secondaryItems = prepareSecondaryItems(library);
    prepareEnvironment(folder.path(), library);
  } catch (const std::exception& error) {
    fmt::print(stderr, "kvn-library-window-bench: {}\n", error.what());
    return 1;
  }
  fmt::print("items={} images={}\n", arguments->itemCount, arguments->drawsImages ? "yes" : "no");

  // The probe goes first, so that it sees the application's start as well.
  bool succeeded = false;
  {
    auto services = KavennaApp::Services::standard(UserDefaults::standard());
    services.updates = test::unreachableUpdateManager(services.defaults);
    test::MainLoopStallProbe probe(kProbePeriod, G_PRIORITY_HIGH, kCountedGap);
    const auto created = Clock::now();
    auto application = KavennaApp::create(std::move(services), Gio::Application::Flags::NON_UNIQUE);
    WindowBench bench(*application, probe, created, std::move(detailItems),
                      std::move(secondaryItems));
    const bool ran = test::runOnceActivated(*application, [&] { succeeded = bench.run(); });
    succeeded = succeeded && ran;
  }
  return succeeded ? 0 : 1;
}
