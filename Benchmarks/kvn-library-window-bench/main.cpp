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
// (to a kept library once, the first time). Clicks on cards and keys are real X input (xdotool);
// buttons are activated as a click activates them; text goes into the search field through the
// field.
//
// A 5 ms timeout at G_PRIORITY_HIGH records the gaps of the main loop. Each step waits (at most
// a minute) until its result is on screen, then until the window has painted nothing for
// 100 ms, and prints
//   action=<name> max_gap_ms=<x> gaps_over_50ms=<n> shown_ms=<t> max_frame_ms=<f> max_paint_ms=<p>
//   max_busy_ms=<b>
// (on one line) where shown_ms is the time from the step's start to its result on screen,
// max_frame_ms the longest frame of the window (its layout and painting) and max_paint_ms the
// longest painting alone, from the end of the frame's layout to its end (the snapshot and the
// drawing): a gap longer than the frame was the application's own work.
// max_busy_ms is the most processor time the main thread spent between two ticks: on a crowded
// machine a gap longer than it was partly spent waiting for a processor. The last lines are
//   startup_window_shown_ms=<x>   from the application's creation to the window's mapping
//   startup_first_cards_ms=<x> peak_rss_mb=<y>
// startup_first_cards_ms runs from the window's mapping to the first painted frame with an item
// card on screen; peak_rss_mb is the process's peak resident memory. A step whose result never
// came prints "result=timeout" and makes the exit status 1.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/label.h>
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
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/CaptureAttempt.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNPlatform/Base/AllocatorTuning.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/DetailPlaceholder.hpp"
#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/ItemDetail/TagsSection.hpp"
#include "KavennaApp/MainWindow/ItemCardView.hpp"
#include "KavennaApp/MainWindow/ItemGridLimits.hpp"
#include "KavennaApp/MainWindow/LibraryPane.hpp"
#include "KavennaApp/MainWindow/LibrarySearchBar.hpp"
#include "KavennaApp/MainWindow/LibrarySidebar.hpp"
#include "KavennaApp/MainWindow/SiteCardView.hpp"
#include "KavennaApp/MainWindow/SiteOverviewPane.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "Support/ActivatedRun.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/PeakMemory.hpp"
#include "Support/RealPointer.hpp"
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
  test::FixtureLibrary::Options options = test::FixtureLibrary::mixed(arguments.itemCount);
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

// Adds the detail pane's items to `library`, unless an earlier run on it did; their ids are kept
// in a file beside it.
DetailItems prepareDetailItems(const fs::path& library) {
  const fs::path idsFile = library.string() + ".detail-items";
  if (std::FILE* file = std::fopen(idsFile.c_str(), "r")) {
    char many[256] = {};
    char longTexts[256] = {};
    const int read = std::fscanf(file, "%255s %255s", many, longTexts);
    std::fclose(file);
    if (read == 2) return DetailItems{.manyGenerations = many, .longTexts = longTexts};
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
  if (std::FILE* file = std::fopen(idsFile.c_str(), "w")) {
    fmt::print(file, "{} {}\n", items.manyGenerations, items.longTexts);
    std::fclose(file);
  }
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
              DetailItems detailItems)
      : app_(app), probe_(probe), created_(created), detailItems_(std::move(detailItems)) {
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
        "max_paint_ms={:.1f} max_busy_ms={:.1f}{}{}\n",
        name, probe_.longestMilliseconds(), probe_.countedGaps(), shownMilliseconds, longestFrame_,
        longestPaint_, probe_.longestBusyMilliseconds(), extra, came ? "" : " result=timeout");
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
  void key(const std::string& name) {
    test::RealPointer::WindowPoint at;
    if (!test::RealPointer::windowPoint(GTK_WIDGET(window().gobj()), 0, 0, at)) return;
    xdotool({"windowfocus", "--sync", std::to_string(at.window), "key", "--clearmodifiers", name});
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

  // Scrolls `scroller` to its end a step at a time, each step waiting until `shown` holds after
  // a frame was painted at the new place.
  void scroll(const std::string& name, Gtk::ScrolledWindow& scroller,
              const std::function<bool()>& shown) {
    resetProbes();
    const auto start = Clock::now();
    const Glib::RefPtr<Gtk::Adjustment> adjustment = scroller.get_vadjustment();
    bool came = true;
    int steps = 0;
    for (; steps < kMostScrollSteps; ++steps) {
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
    stepThroughGenerations();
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
  void stepThroughGenerations() {
    ItemDetailView* pane = detailShowing(detailItems_.manyGenerations);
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
            ItemDetailView* detail = detailShowing(detailItems_.manyGenerations);
            return detail && detail->displayGeneration() &&
                   detail->displayGeneration()->path == path && lastPaint_ > moveStart;
          },
          kResultLimit);
      if (!came) break;
    }
    finishStep("detail_generations", start, came, fmt::format(" moves={}", moves));
  }

  void printStartup() {
    const double windowShown =
        shownAt_ ? millisecondsBetween(created_, *shownAt_) : -1.0;
    const double firstCards =
        shownAt_ && firstCardsAt_ ? millisecondsBetween(*shownAt_, *firstCardsAt_) : -1.0;
    fmt::print("startup_window_shown_ms={:.1f}\n", windowShown);
    fmt::print("startup_first_cards_ms={:.1f} peak_rss_mb={:.1f}\n", firstCards,
               static_cast<double>(test::PeakMemory::peakBytes().value_or(0)) / (1024.0 * 1024.0));
  }

  KavennaApp& app_;
  test::MainLoopStallProbe& probe_;
  Clock::time_point created_;
  DetailItems detailItems_;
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
  std::optional<KeptLibraryTurn> turn;
  try {
    if (arguments->libraryCache) {
      turn.emplace(*arguments->libraryCache /
                   fmt::format("library-{}{}.lock", arguments->itemCount,
                               arguments->drawsImages ? "" : "-no-images"));
    }
    library = prepareLibrary(*arguments, folder.path());
    detailItems = prepareDetailItems(library);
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
    WindowBench bench(*application, probe, created, std::move(detailItems));
    const bool ran = test::runOnceActivated(*application, [&] { succeeded = bench.run(); });
    succeeded = succeeded && ran;
  }
  return succeeded ? 0 : 1;
}
