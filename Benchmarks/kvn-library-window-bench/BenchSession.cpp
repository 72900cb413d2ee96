/*
 * Runs an application's windows through measured steps on the GTK main loop and prints one line of
 * figures for each. A step clears the probe and the frame figures, acts, iterates the loop until a
 * condition on what the screen shows holds, then waits for painting to stop before its line goes
 * out. Frame clock handlers connected to the windows as they come supply the frame times, and the
 * same last-paint time serves the quiet wait and the conditions that need a new frame. Figures go
 * to standard output and diagnostics to standard error, so the figures can be read by themselves.
 */
#include "BenchSession.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <set>

#include <gtkmm/adjustment.h>
#include <gtkmm/label.h>

#include "KavennaApp/MainWindow/ItemGridLimits.hpp"
#include "KavennaApp/MainWindow/SiteCardView.hpp"
#include "ScreenQueries.hpp"
#include "Support/PeakMemory.hpp"
#include "Support/RealPointer.hpp"

namespace kvn::bench {

namespace {

// A window that has painted nothing for this long has finished the step's work on screen
// (late pictures, layout after the data); waited for at most kQuietLimit, since an animation
// may paint for ever.
constexpr auto kQuietPeriod = 100ms;
constexpr auto kQuietLimit = 5s;
// The window's size: cards in columns beside the detail pane, as on a desktop monitor.
constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 1000;
// Scrolling goes by this part of a page, so that every card passes the screen.
constexpr double kScrollStep = 0.9;

}  // namespace

// Has to be made before the application adds its library window: the start-up times come from
// handlers that are connected when that window arrives. The handler keeps `this`, so the session
// must stay alive while windows can still be added.
BenchSession::BenchSession(KavennaApp& app, test::MainLoopStallProbe& probe,
                           Clock::time_point created)
    : app_(app), probe_(probe), created_(created) {
  // The windows are sized as they come, and their frames are watched for the quiet wait and
  // the first cards.
  app.signal_window_added().connect([this](Gtk::Window* window) { watch(*window); });
}

void BenchSession::watch(Gtk::Window& window) {
  // Once per window: the secondary windows are watched as they come, and again when a step
  // finds one that the application did not add to itself.
  static const GQuark watchedMark = g_quark_from_static_string("kvn-library-window-bench-watched");
  if (g_object_get_qdata(G_OBJECT(window.gobj()), watchedMark)) return;
  // Any non-null value would do, as the test above asks only whether one is there. The mark sits
  // on the window's own GObject, so the session keeps no list of windows to clear when one closes.
  g_object_set_qdata(G_OBJECT(window.gobj()), watchedMark, GINT_TO_POINTER(1));
  // The start-up time belongs to the library window alone. Its first mapping counts, so hiding and
  // showing it later leaves the time as it was, and the probe is reset there so that gaps from
  // before the window was visible are dropped.
  if (dynamic_cast<MainWindow*>(&window)) {
    window.set_default_size(kWindowWidth, kWindowHeight);
    window.signal_map().connect([this] {
      if (shownAt_) return;
      shownAt_ = Clock::now();
      probe_.reset();
    });
  }
  // All watched windows write to the same frame fields of the session, so the longest frame of a
  // step may come from any of them and the quiet wait covers them together.
  const auto watchFrames = [this, &window] {
    GdkFrameClock* frames = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!frames) return;
    g_signal_connect(frames, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                       static_cast<BenchSession*>(data)->frameBegan_ = Clock::now();
                     }),
                     this);
    // The window lays itself out and draws itself in handlers of its own, connected before
    // these: the painting starts when the layout handlers are through, and a frame without
    // layout paints from its start.
    g_signal_connect(frames, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                       static_cast<BenchSession*>(data)->paintBegan_ = Clock::now();
                     }),
                     this);
    // Overwrites the time that the before-paint handler has just set, as the frame clock emits
    // layout after before-paint.
    g_signal_connect(frames, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                       static_cast<BenchSession*>(data)->paintBegan_ = Clock::now();
                     }),
                     this);
    g_signal_connect(frames, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                       static_cast<BenchSession*>(data)->painted();
                     }),
                     this);
  };
  // A window has a frame clock only once it is realized, so for one that is not yet, the
  // connecting waits for that signal.
  if (window.get_realized()) {
    watchFrames();
  } else {
    window.signal_realize().connect(watchFrames);
  }
}

// Closes a frame. If layout ends 6 ms after the frame began and the frame ends at 10 ms, the frame
// counts as 10 ms and its painting as 4 ms; without layout both are 10 ms.
void BenchSession::painted() {
  lastPaint_ = Clock::now();
  longestFrame_ = std::max(longestFrame_, millisecondsBetween(frameBegan_, lastPaint_));
  // A frame with nothing to draw skips its painting.
  if (paintBegan_ >= frameBegan_) {
    longestPaint_ = std::max(longestPaint_, millisecondsBetween(paintBegan_, lastPaint_));
  }
  // The window and its content are tested first because itemGrid() dereferences both unchecked,
  // and frames may be painted before the content exists. Once the time is set, later frames skip
  // the search for cards.
  if (shownAt_ && !firstCardsAt_ && app_.mainWindow() && app_.mainWindow()->contentView() &&
      !itemCardsOnScreen(itemGrid()).empty()) {
    firstCardsAt_ = lastPaint_;
  }
}

void BenchSession::resetProbes() {
  if (reportsMemory_) {
    // The process's peak so far is kept for the last line before the step's own is measured.
    // Reset before the probe starts: the reset gives the heap's free memory back, which on a
    // large library's heap holds the main thread for a while that is the bench's, not the
    // step's.
    peakBeforeSteps_ = std::max(peakBeforeSteps_, test::PeakMemory::peakBytes().value_or(0));
    test::PeakMemory::reset();
  }
  // Comes last but for the plain figures, and the callers take their start time after this method,
  // so the cost of resetting is in none of the step's numbers. lastPaint_ is left alone: the waits
  // compare it with times of their own.
  probe_.reset();
  longestFrame_ = 0;
  longestPaint_ = 0;
}

// The condition is asked before the loop runs, so one that holds already returns true without an
// iteration. The limit is looked at between iterations, so a single long callback can overrun it
// by its own length.
bool BenchSession::waitFor(const std::function<bool()>& condition, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    // The probe's timeout wakes the loop at least every few milliseconds.
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

void BenchSession::waitForQuiet() {
  const auto since = Clock::now();
  // If the last paint was 300 ms ago, the wait still takes 100 ms; if a frame is painted 60 ms
  // into it, it ends at 160 ms at the earliest. Reaching the limit is no failure, so the result is
  // dropped.
  waitFor([this, since] { return Clock::now() - std::max(lastPaint_, since) >= kQuietPeriod; },
          kQuietLimit);
}

void BenchSession::step(const std::string& name, const std::function<void()>& act,
                        const std::function<bool()>& shown) {
  resetProbes();
  const auto start = Clock::now();
  // Whatever `act` waits for itself, such as the end of an xdotool run, is part of the step's
  // shown time.
  act();
  const bool came = waitFor(shown, kResultLimit);
  finishStep(name, start, came);
}

void BenchSession::finishStep(const std::string& name, Clock::time_point start, bool came,
                              const std::string& extra) {
  // Taken before the quiet wait, so that its 100 ms or more do not count as time to the result.
  // The gap, frame and paint figures are read after it and so include late frames.
  const double shownMilliseconds = millisecondsBetween(start, Clock::now());
  waitForQuiet();
  fmt::print(
      "action={} max_gap_ms={:.1f} gaps_over_50ms={} shown_ms={:.1f} max_frame_ms={:.1f} "
      "max_paint_ms={:.1f} max_busy_ms={:.1f}{}{}{}\n",
      name, probe_.longestMilliseconds(), probe_.countedGaps(), shownMilliseconds, longestFrame_,
      longestPaint_, probe_.longestBusyMilliseconds(),
      reportsMemory_
          ? fmt::format(" peak_rss_mb={:.1f}", megabytes(test::PeakMemory::peakBytes().value_or(0)))
          : std::string(),
      extra, came ? "" : " result=timeout");
  // The description follows the printed line, so its own work on the main thread cannot enter the
  // figures of the step that failed.
  if (!came) {
    succeeded_ = false;
    describeScreen();
  }
}

template <typename Card>
void BenchSession::describeGrid(const char* name, ItemGridView& grid, Gtk::ScrolledWindow& scroller,
                                const std::vector<Card*>& cards) {
  const Glib::RefPtr<Gtk::Adjustment> adjustment = scroller.get_vadjustment();
  fmt::print(stderr,
             "  {}: mapped={} child_visible={} size={}x{} columns={} max_columns={} "
             "scroll={:.0f}/{:.0f} page={:.0f} cards={}\n",
             name, grid.get_mapped(), grid.get_child_visible(), grid.get_width(), grid.get_height(),
             grid.columnCount(), grid.get_max_columns(), adjustment->get_value(),
             adjustment->get_upper(), adjustment->get_page_size(), cards.size());
  // The mapped ones only: the others wait unparented or off screen for a slot.
  for (Card* card : cards) {
    if (!card->get_mapped()) continue;
    graphene_rect_t bounds{};
    // The bounds are relative to the scroller, so a card partly above the visible area has a
    // negative y.
    const bool placed =
        gtk_widget_compute_bounds(GTK_WIDGET(card->gobj()), GTK_WIDGET(scroller.gobj()), &bounds);
    fmt::print(stderr, "    card bound={} placed={} {:.0f},{:.0f} {:.0f}x{:.0f}\n",
               card->entry() != nullptr, placed, bounds.origin.x, bounds.origin.y,
               bounds.size.width, bounds.size.height);
  }
}

void BenchSession::describeScreen() {
  // The accessors used below dereference the window and its content without a check.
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
    fmt::print(stderr, "  another window is shown: {} \"{}\"\n", G_OBJECT_TYPE_NAME(other->gobj()),
               fmt::join(texts, " / "));
  }
  // Three stages of the same list: what the view model wants, what the cards show and what the
  // grid pane has listed. Comparing them tells at which stage the result got stuck.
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

// Keeps the view model's order, as callers take the front one for the item at the top of the grid.
std::vector<std::string> BenchSession::expectedItemIDs() {
  std::vector<std::string> ids;
  const LibraryItemList displayed = viewModel().displayedItems();
  for (std::size_t index = 0;
       index < displayed->size() && index < ItemGridLimits::maximumShownItems; ++index) {
    ids.push_back((*displayed)[index]->id);
  }
  return ids;
}

std::vector<std::string> BenchSession::itemIDsOnScreen() {
  std::vector<std::string> ids;
  for (ItemCardView* card : itemCardsOnScreen(itemGrid())) {
    ids.push_back(card->entry()->content().id);
  }
  return ids;
}

// Null also for an item that is in the grid but scrolled out of sight.
ItemCardView* BenchSession::cardOnScreen(const std::string& id) {
  for (ItemCardView* card : itemCardsOnScreen(itemGrid())) {
    if (card->entry()->content().id == id) return card;
  }
  return nullptr;
}

bool BenchSession::gridShowsDisplayedItems() {
  if (!viewModel().hasLoaded() || viewModel().isReloading() || viewModel().isViewingSites()) {
    return false;
  }
  const std::vector<std::string> expected = expectedItemIDs();
  const std::vector<std::string> shown = itemIDsOnScreen();
  // With nothing to show, cards still on screen are left from the previous list, so the result has
  // not come yet.
  if (expected.empty()) return shown.empty();
  if (shown.empty()) return false;
  const std::set<std::string> expectedSet(expected.begin(), expected.end());
  for (const std::string& id : shown) {
    if (!expectedSet.count(id)) return false;
  }
  const bool scrolled = itemGrid().gridScroller().get_vadjustment()->get_value() > 0;
  // Membership alone would accept old cards: when a search that found b is cleared and a, b, c are
  // displayed, a grid still showing b passes the loop above, but a is missing at the top. Once
  // scrolled, the first card may rightly be gone.
  return scrolled || std::find(shown.begin(), shown.end(), expected.front()) != shown.end();
}

std::vector<std::string> BenchSession::domainsOnScreen() {
  std::vector<std::string> domains;
  for (SiteCardView* card : cardsOnScreen<SiteCardView>(siteOverview())) {
    domains.push_back(card->entry()->site().domain);
  }
  return domains;
}

bool BenchSession::overviewShowsSites() {
  if (!viewModel().isViewingSites()) return false;
  std::set<std::string> sites;
  for (const SiteGroup& site : *viewModel().sitesInLibrary()) sites.insert(site.domain);
  const std::vector<std::string> shown = domainsOnScreen();
  // The test for an empty list is needed because all_of is true for no elements, which would pass
  // an overview that has drawn no card.
  return !shown.empty() && std::all_of(shown.begin(), shown.end(), [&](const std::string& domain) {
    return sites.count(domain) > 0;
  });
}

ItemDetailView* BenchSession::detailShowing(const std::string& id) {
  ItemDetailView* detail = content().detailPane().itemDetail();
  // The pane may still hold the previous item, or the right one with rows to come; null then means
  // "not yet", which suits a wait's condition.
  if (!detail || detail->itemID() != id || !detail->get_mapped() || !detail->showsAllRows()) {
    return nullptr;
  }
  return detail;
}

void BenchSession::xdotool(const std::vector<std::string>& arguments) {
  bool ended = false;
  bool worked = false;
  if (!test::RealPointer::startXdotool(arguments, [&](bool succeeded) {
        ended = true;
        worked = succeeded;
      })) {
    fmt::print(stderr, "xdotool cannot be started\n");
    return;
  }
  // The loop has to run meanwhile, since the application under test handles the input in this same
  // process.
  waitFor([&] { return ended; }, kResultLimit);
  // Leaves the success flag alone: input that did not arrive shows as a step whose result times
  // out.
  if (!worked) fmt::print(stderr, "xdotool {} failed\n", fmt::join(arguments, " "));
}

void BenchSession::click(Gtk::Widget& widget, double x, double y) {
  test::RealPointer::WindowPoint at;
  if (!test::RealPointer::windowPoint(widget.gobj(), x, y, at)) {
    fmt::print(stderr, "no place on the screen to click\n");
    return;
  }
  xdotool({"mousemove", "--window", std::to_string(at.window), std::to_string(at.x),
           std::to_string(at.y), "click", "1"});
}

void BenchSession::key(Gtk::Window& target, const std::string& names) {
  test::RealPointer::WindowPoint at;
  if (!test::RealPointer::windowPoint(GTK_WIDGET(target.gobj()), 0, 0, at)) {
    fmt::print(stderr, "no window to send {} to\n", names);
    return;
  }
  std::vector<std::string> arguments = {"windowfocus", "--sync", std::to_string(at.window), "key",
                                        "--clearmodifiers"};
  std::string_view rest = names;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    arguments.emplace_back(rest.substr(0, space));
    // The check matters because npos + 1 wraps to 0, which would give the same name again without
    // end. "Tab ctrl+v" becomes the two arguments "Tab" and "ctrl+v".
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  xdotool(arguments);
}

void BenchSession::type(Gtk::Window& target, const std::string& text) {
  test::RealPointer::WindowPoint at;
  if (!test::RealPointer::windowPoint(GTK_WIDGET(target.gobj()), 0, 0, at)) return;
  // The text is a single argument, so its spaces are typed rather than splitting it. The delay is
  // in milliseconds between keys.
  xdotool({"windowfocus", "--sync", std::to_string(at.window), "type", "--clearmodifiers",
           "--delay", "15", text});
}

void BenchSession::openSiteOverview(const std::string& name) {
  // The row is activated directly, so no xdotool run is in this step's time.
  step(
      name, [this] { sidebar().sitesRow().activate(); }, [this] { return overviewShowsSites(); });
}

void BenchSession::scroll(const std::string& name, Gtk::ScrolledWindow& scroller,
                          const std::function<bool()>& shown, int mostSteps) {
  resetProbes();
  const auto start = Clock::now();
  const Glib::RefPtr<Gtk::Adjustment> adjustment = scroller.get_vadjustment();
  bool came = true;
  int steps = 0;
  for (; steps < mostSteps; ++steps) {
    // Worked out anew each round, as the scrolled height can change while cards are laid out. With
    // a height of 2500 and a page of 1000 the bottom is 1500, and the positions are 0, 900 and
    // 1500: two steps. Content shorter than a page takes none and counts as a success.
    const double bottom = adjustment->get_upper() - adjustment->get_page_size();
    if (adjustment->get_value() >= bottom) break;
    const auto stepStart = Clock::now();
    adjustment->set_value(
        std::min(bottom, adjustment->get_value() + adjustment->get_page_size() * kScrollStep));
    // The time is taken before the move, so a frame painted earlier cannot satisfy the wait, and
    // `shown` is not asked until a new one has been painted.
    came = waitFor([&] { return lastPaint_ > stepStart && shown(); }, kResultLimit);
    if (!came) break;
  }
  finishStep(name, start, came, fmt::format(" steps={}", steps));
}

std::function<bool()> BenchSession::paintedAfter(std::function<bool()> condition) {
  // Shared, because std::function may be copied and the copies must agree on the time. It is never
  // cleared, so each step needs a condition of its own; a used one would hold at once.
  auto heldAt = std::make_shared<std::optional<Clock::time_point>>();
  return [this, condition = std::move(condition), heldAt] {
    if (!*heldAt) {
      if (!condition()) return false;
      *heldAt = Clock::now();
    }
    return lastPaint_ > **heldAt;
  };
}

void BenchSession::failed(const std::string& what) {
  fmt::print(stderr, "{}\n", what);
  succeeded_ = false;
}

void BenchSession::printStartup() {
  // -1 stands for a moment that never came. The first cards count from the window's mapping, not
  // from the application's creation: mapped at 400 ms with cards at 650 ms prints 400 and 250.
  const double windowShown = shownAt_ ? millisecondsBetween(created_, *shownAt_) : -1.0;
  const double firstCards =
      shownAt_ && firstCardsAt_ ? millisecondsBetween(*shownAt_, *firstCardsAt_) : -1.0;
  fmt::print("startup_window_shown_ms={:.1f}\n", windowShown);
  // Each reset lowers the process's own peak, so the highest one saved before a reset is compared
  // with the peak since the last.
  fmt::print("startup_first_cards_ms={:.1f} peak_rss_mb={:.1f}\n", firstCards,
             megabytes(std::max(peakBeforeSteps_, test::PeakMemory::peakBytes().value_or(0))));
}

}  // namespace kvn::bench
