#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/ItemCardView.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"
#include "KavennaApp/MainWindow/ItemGridView.hpp"
#include "KavennaApp/MainWindow/LibrarySidebar.hpp"
#include "KavennaApp/MainWindow/SiteOverviewPane.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "Measures.hpp"
#include "Support/MainLoopStallProbe.hpp"

namespace kvn::bench {

using namespace std::chrono_literals;

// How long a step may take to show its result before it counts as failed: far beyond anything a
// user would wait for, so that a slow machine is measured rather than cut off.
constexpr auto kResultLimit = 60s;
constexpr int kMostScrollSteps = 1'000;

// What the steps of every window share: the application and its windows, the gap probe and the
// frame figures of the step that runs, the wait for a step's result and the line it prints, what
// the library window shows, and real input. The windows are sized as they come, and their frames
// are watched for the quiet wait and the first cards.
class BenchSession {
 public:
  // `created` is when the application was made.
  BenchSession(KavennaApp& app, test::MainLoopStallProbe& probe, Clock::time_point created);

  KavennaApp& app() { return app_; }
  LibraryViewModel& viewModel() { return app_.viewModel(); }
  MainWindow& window() { return *app_.mainWindow(); }
  ContentView& content() { return *window().contentView(); }
  ItemGridPane& itemGrid() { return content().gridPane().itemGrid(); }
  SiteOverviewPane& siteOverview() { return content().gridPane().siteOverview(); }
  LibrarySidebar& sidebar() { return content().sidebar(); }

  void watch(Gtk::Window& window);

  // When the library window was mapped and when it first painted item cards on screen.
  std::optional<Clock::time_point> shownAt() const { return shownAt_; }
  std::optional<Clock::time_point> firstCardsAt() const { return firstCardsAt_; }
  // When a window last painted.
  Clock::time_point lastPaint() const { return lastPaint_; }
  // Whether the steps print the process's peak memory during them.
  void setReportsMemory(bool reports) { reportsMemory_ = reports; }
  // Whether every result came and nothing failed.
  bool succeeded() const { return succeeded_; }
  void failed(const std::string& what);

  // ---- Steps ----

  // Starts the gap probe and the frame figures of a new step.
  void resetProbes();
  // Runs the main loop until `condition` holds or `limit` passes; whether it held.
  static bool waitFor(const std::function<bool()>& condition, Clock::duration limit);
  // Runs the main loop until the windows have painted nothing for the quiet period, counted
  // from now at the earliest: the loop runs at least that long after a result, so the probe
  // sees a gap that ended with it and the frames that follow it.
  void waitForQuiet();
  // One step: `act` as the user acts, then the wait for `shown` and for the quiet windows, with
  // the line of its figures.
  void step(const std::string& name, const std::function<void()>& act,
            const std::function<bool()>& shown);
  // Waits for the quiet windows after a step that began at `start` and whose result came or
  // not, and prints its line, with `extra` figures at its end.
  void finishStep(const std::string& name, Clock::time_point start, bool came,
                  const std::string& extra = {});
  // A condition that holds once `condition` has held and a frame was painted after it first did,
  // so that the result's drawing is part of the step.
  std::function<bool()> paintedAfter(std::function<bool()> condition);
  // Scrolls `scroller` to its end (or `mostSteps` steps down) a step at a time, each step waiting
  // until `shown` holds after a frame was painted at the new place.
  void scroll(const std::string& name, Gtk::ScrolledWindow& scroller,
              const std::function<bool()>& shown, int mostSteps = kMostScrollSteps);
  // The step that shows the site overview from the sidebar.
  void openSiteOverview(const std::string& name);
  // The start-up times and the peak memory of the whole run, the last lines.
  void printStartup();

  // ---- What the screen shows ----

  // What the grid shows against what it should, after a step whose result did not come.
  void describeScreen();
  // The ids of the items the grid is to show: the first of the displayed ones.
  std::vector<std::string> expectedItemIDs();
  std::vector<std::string> itemIDsOnScreen();
  ItemCardView* cardOnScreen(const std::string& id);
  // Whether the grid shows the view model's items: every card on screen is one of them, and
  // the first of them is on screen unless the grid was scrolled; no card when there are none.
  bool gridShowsDisplayedItems();
  std::vector<std::string> domainsOnScreen();
  // Whether the site overview shows cards of the library's sites.
  bool overviewShowsSites();
  // The detail pane of the selected item once it shows `id` with all its rows.
  ItemDetailView* detailShowing(const std::string& id);

  // ---- Real input ----

  // A click of the primary button at (x, y) of the widget.
  void click(Gtk::Widget& widget, double x, double y);
  // A key pressed and released in the main window, which gets the keyboard first.
  void key(const std::string& name) { key(window(), name); }
  // Keys pressed and released in turn in `target`, given the keyboard first; "ctrl+v" presses
  // a combination.
  void key(Gtk::Window& target, const std::string& names);
  // `text` typed key by key into the focused control of `target`.
  void type(Gtk::Window& target, const std::string& text);

 private:
  void painted();
  // Where a grid's cards are, against its scrolled area.
  template <typename Card>
  void describeGrid(const char* name, ItemGridView& grid, Gtk::ScrolledWindow& scroller,
                    const std::vector<Card*>& cards);
  // Runs xdotool and the main loop until it has ended.
  void xdotool(const std::vector<std::string>& arguments);

  KavennaApp& app_;
  test::MainLoopStallProbe& probe_;
  Clock::time_point created_;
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

}  // namespace kvn::bench
