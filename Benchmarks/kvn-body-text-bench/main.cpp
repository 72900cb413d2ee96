// kvn-body-text-bench [CASE...]: the body-text window on texts of 5 MB, on the current display (run it
// under scripts/with-display).
//
// Opens the window on each text as the item detail does, waits until the text is counted and
// all of it is in the view, lets the view lay the text out for another second, then scrolls to
// the end and back, and prints one line per text. The first, a short text, shows what building
// and showing the window costs on its own (the first window of the process loads the fonts):
//
//   case=… bytes=… filled_ms=… max_stall_ms=… max_busy_ms=… scrolling_stall_ms=…
//
// filled_ms: from the opening to the whole text in the view. max_stall_ms: the longest gap
// between two ticks of a 10 ms GLib timeout from the opening until a second after the text is
// in; max_busy_ms: the most processor time the main thread spent between two ticks (the part of
// a gap that was the program's own work on a crowded machine). scrolling_stall_ms: the same gap
// while jumping to the end and back. Target: at most 100 ms each.
//
// A text that is not shown within two minutes exits with status 1; a missing display with 2.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/init.h>

#include "KavennaApp/BodyText/BodyTextView.hpp"
#include "KavennaApp/BodyText/BodyTextWindowController.hpp"
#include "KavennaApp/BodyText/ReadOnlyBodyTextView.hpp"
#include "Support/FixtureText.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MainLoopStallProbe.hpp"

namespace {

using namespace kvn;
using Clock = std::chrono::steady_clock;

constexpr std::size_t textBytes = 5'000'000;

struct Case {
  const char* name;
  std::string text;
};

std::vector<Case> cases() {
  std::mt19937 random(11);
  const test::FixtureText::Topics topics = test::FixtureText::topics(random);
  std::string lines;
  while (lines.size() < textBytes) lines += test::FixtureText::bodyText(random, topics, 40'000, 60'000);
  std::string oneLine;
  for (char c : lines) oneLine.push_back(c == '\n' ? ' ' : c);
  std::string emoji;
  while (emoji.size() < textBytes) emoji += "\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D\U0001F467 ";
  return {{"small", "本文の短いテキスト"},
          {"japanese-lines", std::move(lines)},
          {"one-line", std::move(oneLine)},
          {"emoji", std::move(emoji)}};
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  Gtk::init_gtkmm_internals();
  // Names given on the command line choose the cases; none: all of them.
  const std::vector<std::string> chosen(argv + 1, argv + argc);
  for (const Case& c : cases()) {
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), c.name) == chosen.end()) continue;
    BodyTextWindowController controller;
    test::MainLoopStallProbe stalls(std::chrono::milliseconds(10), G_PRIORITY_HIGH);
    const Clock::time_point start = Clock::now();
    controller.open(c.name, c.text);
    BodyTextView* view = controller.view();
    const bool filled = test::waitUntil(
        [&] { return view->characterCount() && view->textView()->isFilled(); }, std::chrono::minutes(2));
    const double filledMilliseconds = millisecondsSince(start);
    if (!filled) {
      std::printf("case=%s not shown within two minutes\n", c.name);
      return 1;
    }
    test::runFor(std::chrono::seconds(1));
    const double stall = stalls.longestMilliseconds();
    const double busy = stalls.longestBusyMilliseconds();

    stalls.reset();
    Glib::RefPtr<Gtk::Adjustment> scroll = view->textView()->get_vadjustment();
    scroll->set_value(scroll->get_upper());
    test::runFor(std::chrono::milliseconds(500));
    scroll->set_value(0);
    test::runFor(std::chrono::milliseconds(500));
    std::printf("case=%s bytes=%zu filled_ms=%.0f max_stall_ms=%.1f max_busy_ms=%.1f "
                "scrolling_stall_ms=%.1f\n",
                c.name, c.text.size(), filledMilliseconds, stall, busy, stalls.longestMilliseconds());
    std::fflush(stdout);
    controller.closeWindow();
    test::drainMainContext();
  }
  return 0;
}
