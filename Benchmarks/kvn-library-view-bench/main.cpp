// kvn-library-view-bench: the library view model over a generated library of N items, timed as
// the library window uses it.
//
//   kvn-library-view-bench [N] [FOLDER]     (N defaults to 10,000)
//
// With FOLDER, the library is made there unless the folder already holds one, and it is kept
// for later runs; without it, it is made in a new temporary folder and removed at the end.
//
// Prints one line per figure:
//   floor_seconds=…      the plain I/O floor: `find … -name metadata.json | xargs cat` over the
//                        same library in the same run, the better of two runs
//   reload_seconds=…     one reload of the view model, from the request to the published items
//                        (read and decoded by several threads, search texts prepared), the
//                        median of three; target: no slower than the floor
//   reload_processor_seconds=…  the processor time of all threads during one reload, which
//                        shows how much of the machine the reload needs (on an idle machine the
//                        wall time comes near this divided by the cores)
//   displayed_ms=…       the slowest miss of the displayed list among the scopes (the seven smart
//                        folders, one site, one tag); target at most 16 ms
//   search_ms=…          a submitted search over all titles, URLs and body texts in the all
//                        folder, the median of several; target at most 20 ms
//   refresh_item_ms=…    one refreshItem: the record read again and put in place
//   counts_ms=…          the folder counts, site rows and tag rows after that refresh; target at
//                        most 16 ms
//   max_stall_ms=…       the longest gap between two ticks of a 10 ms GLib timeout while a
//                        scripted session runs on the main loop: the view model made and loaded,
//                        searches, scope changes, a refresh, a tag rename across the library
//                        with the reload after it, and a plain reload; after every published
//                        change the derived views are read as the window would. Target at most
//                        100 ms after start-up; startup_stall_ms is the longest gap until the
//                        first load is published.
//
// The library is the fixture library generator's (Tests/Support/FixtureLibrary), written by the
// store's own ingest: one succeeded generation per item, with tags, waiting items, reminders and
// failed captures mixed in; only while generating, the file manager skips the flushes to the
// medium, which change nothing the load reads.

#include <fmt/format.h>
#include <glib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "Support/BenchmarkFolder.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/MainLoopStallProbe.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kvn;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDefaultItemCount = 10'000;
// Body texts of real pages run from one to several kilobytes.
constexpr std::size_t kShortestBodyBytes = 2'000;
constexpr std::size_t kLongestBodyBytes = 6'000;
constexpr int kReloadRuns = 3;
constexpr int kSearchRuns = 9;
// The probe's period, the period the issue measures stalls with.
constexpr auto kProbePeriod = std::chrono::milliseconds(10);
// The scripted session leaves the main loop this long between its steps, so that the probe
// sees each step alone.
constexpr auto kPauseBetweenSteps = std::chrono::milliseconds(30);
constexpr std::uint32_t kSeed = 11;

// The searched word, a place name that about one generated page in ten mentions, as a real
// query matches a part of the pages rather than all of them.
constexpr std::string_view kSearchQuery = "札幌";

// The processor time of the whole process, all threads, user and system.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename F>
double timedMilliseconds(F&& work) {
  const auto start = Clock::now();
  work();
  return millisecondsSince(start);
}

Date dateAt(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

// The moment the generated library is looked at; its captures lie before it.
const Date kNow = dateAt(1'700'000'000);

void generate(const fs::path& library, std::int64_t itemCount) {
  test::FixtureLibrary::Options options = test::FixtureLibrary::mixed(itemCount);
  options.maximumGenerations = 1;
  options.drawsImages = false;
  options.imageWidth = 1280;
  options.imageHeight = 8000;
  options.shortestBodyBytes = kShortestBodyBytes;
  options.longestBodyBytes = kLongestBodyBytes;
  options.seed = kSeed;
  options.now = kNow;
  test::FixtureLibrary::generate(library, options);
}

// The plain I/O floor: every record read once by the shell's tools.
double floorSeconds(const fs::path& library) {
  const std::string command =
      fmt::format("find '{}' -name metadata.json -print0 | xargs -0 cat > /dev/null",
                  (library / "items").string());
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "the floor command failed\n");
  return millisecondsSince(start) / 1000.0;
}

void runMainLoopUntil(const std::function<bool()>& done) {
  while (!done()) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
  }
}

// What the window reads after each published change: the grid's list, the sidebar's counts and
// rows and the site overview.
void readDerivedViews(const LibraryViewModel& model) {
  model.displayedItems();
  for (const SmartFolder& folder : SmartFolder::allCases) model.itemCount(folder);
  model.untaggedItemCount();
  model.sitesInLibrary();
  model.tagsInLibrary();
  model.captureWaitingItems();
  model.selectedItem();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const kvn::test::BenchmarkFolder benchmarkFolder(argc, argv, "kvn-library-view-bench",
                                                   kDefaultItemCount);
  if (benchmarkFolder.exitStatus() != 0) return benchmarkFolder.exitStatus();
  const std::int64_t itemCount = benchmarkFolder.itemCount();
  const fs::path& folder = benchmarkFolder.path();
  const fs::path library = folder / "MyLibrary.library";
  int status = 0;
  try {
    const auto generatingStart = Clock::now();
    if (!fs::exists(library / "items")) generate(library, itemCount);
    fmt::print("items={}\n", itemCount);
    fmt::print("generating_seconds={:.2f}\n", millisecondsSince(generatingStart) / 1000.0);

    UserDefaults defaults(folder / "defaults.json");
    AppSettings::setLibraryLocationPath(library, defaults);
    const LibraryViewModel::Services services{.defaults = defaults, .clock = [] { return kNow; }};

    // Both measured with the records in the page cache: the floor first, so that it does not
    // pay for reading them from the disk alone.
    double floor = floorSeconds(library);
    std::vector<double> reloads;
    std::unique_ptr<LibraryViewModel> model;
    {
      const auto start = Clock::now();
      model = std::make_unique<LibraryViewModel>(services);
      runMainLoopUntil([&] { return model->hasLoaded() && !model->isReloading(); });
      reloads.push_back(millisecondsSince(start) / 1000.0);
    }
    std::vector<double> reloadProcessorTimes;
    for (int run = 1; run < kReloadRuns; ++run) {
      const auto start = Clock::now();
      const double processorStart = processorSeconds();
      model->reload();
      runMainLoopUntil([&] { return !model->isReloading(); });
      reloads.push_back(millisecondsSince(start) / 1000.0);
      reloadProcessorTimes.push_back(processorSeconds() - processorStart);
    }
    floor = std::min(floor, floorSeconds(library));
    const std::size_t loaded = model->items()->size();
    if (static_cast<std::int64_t>(loaded) != itemCount) {
      std::fprintf(stderr, "the view model loaded %zu of %lld items\n", loaded,
                   static_cast<long long>(itemCount));
      status = 1;
    }
    fmt::print("floor_seconds={:.3f}\n", floor);
    fmt::print("reload_seconds={:.3f}\n", median(reloads));
    fmt::print("reload_processor_seconds={:.3f}\n", median(reloadProcessorTimes));

    // A miss of the displayed list in each scope.
    const std::string someSite = model->sitesInLibrary()->front().domain;
    const std::string someTag = model->tagsInLibrary()->front().name;
    std::vector<std::function<void()>> scopes;
    for (const SmartFolder& folder : SmartFolder::allCases) {
      scopes.push_back([&model, folder] { model->selectSmartFolder(folder); });
    }
    scopes.push_back([&] { model->openSite(someSite); });
    scopes.push_back([&] { model->selectOnlyTag(someTag); });
    double displayed = 0;
    for (const auto& scope : scopes) {
      scope();
      displayed = std::max(displayed, timedMilliseconds([&] { model->displayedItems(); }));
    }
    fmt::print("displayed_ms={:.2f}\n", displayed);

    // A submitted search over the whole library.
    model->selectSmartFolder(SmartFolder::all);
    std::vector<double> searches;
    std::size_t matches = 0;
    for (int run = 0; run < kSearchRuns; ++run) {
      model->setSearchText(run % 2 ? std::string(kSearchQuery) : std::string(kSearchQuery) + " ");
      searches.push_back(timedMilliseconds([&] { matches = model->displayedItems()->size(); }));
    }
    model->setSearchText("");
    fmt::print("search_ms={:.2f}\n", median(searches));
    fmt::print("search_matches={}\n", matches);

    // One item refreshed, then what the sidebar and the site overview read.
    const std::string refreshed = (*model->items())[loaded / 2]->id;
    readDerivedViews(*model);
    fmt::print("refresh_item_ms={:.2f}\n", timedMilliseconds([&] { model->refreshItem(refreshed); }));
    fmt::print("counts_ms={:.2f}\n", timedMilliseconds([&] {
                 for (const SmartFolder& folder : SmartFolder::allCases) model->itemCount(folder);
                 model->untaggedItemCount();
                 model->sitesInLibrary();
                 model->tagsInLibrary();
               }));
    model.reset();
    runMainLoopUntil([] { return !g_main_context_pending(nullptr); });

    // The scripted session on the main loop, watched by the probe. Each step runs alone on a
    // turn of the loop; the window's reads follow every published change of the items.
    test::MainLoopStallProbe probe(kProbePeriod);
    double startupStall = 0;
    std::deque<std::function<bool()>> steps;  // each returns whether the session may go on
    sigc::connection reads;
    steps.push_back([&] {
      model = std::make_unique<LibraryViewModel>(services);
      reads = model->signalPropertyChanged().connect([&](LibraryViewModel::Property property) {
        if (property == LibraryViewModel::Property::items) readDerivedViews(*model);
      });
      return true;
    });
    steps.push_back([&] {
      if (!model->hasLoaded() || model->isReloading()) return false;
      startupStall = probe.longestMilliseconds();
      probe.reset();
      readDerivedViews(*model);
      return true;
    });
    for (std::string_view query : {"s", "sa", "札", "札幌", ""}) {
      steps.push_back([&, query] {
        model->setSearchText(std::string(query));
        readDerivedViews(*model);
        return true;
      });
    }
    for (const SmartFolder& folder : SmartFolder::allCases) {
      steps.push_back([&, folder] {
        model->selectSmartFolder(folder);
        readDerivedViews(*model);
        return true;
      });
    }
    steps.push_back([&] {
      model->openSite(someSite);
      readDerivedViews(*model);
      return true;
    });
    steps.push_back([&] {
      model->toggleTag(someTag);
      readDerivedViews(*model);
      return true;
    });
    steps.push_back([&] {
      model->refreshItem((*model->items())[model->items()->size() / 3]->id);
      return true;
    });
    steps.push_back([&] {
      model->renameTag(someTag, someTag + "-renamed");
      return true;
    });
    steps.push_back([&] { return !model->isEditingTags() && !model->isReloading(); });
    steps.push_back([&] {
      model->renameTag(someTag + "-renamed", someTag);
      return true;
    });
    steps.push_back([&] { return !model->isEditingTags() && !model->isReloading(); });
    steps.push_back([&] {
      model->reload();
      return true;
    });
    steps.push_back([&] { return !model->isReloading(); });

    auto nextStepAt = Clock::now();
    while (!steps.empty()) {
      if (Clock::now() >= nextStepAt) {
        if (steps.front()()) {
          steps.pop_front();
          nextStepAt = Clock::now() + kPauseBetweenSteps;
        }
      }
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
    }
    fmt::print("max_stall_ms={:.1f}\n", probe.longestMilliseconds());
    fmt::print("startup_stall_ms={:.1f}\n", startupStall);
    reads.disconnect();
    model.reset();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kvn-library-view-bench: %s\n", error.what());
    status = 1;
  }
  return status;
}
