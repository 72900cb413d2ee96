// kvn-registration-sheet-bench [N]: the site registration sheet with N pasted URLs (default
// 5,000), on the current display (run it under scripts/with-display).
//
// Opens the sheet over a window as the library window does, switches it to pasting, pastes the
// URLs into its editor and runs the parse as the button does, waiting after each action until
// the sheet has drawn and the main loop has been idle for a while. Prints one line per action:
//
//   action=… candidates=… max_gap_ms=… main_busy_ms=… listed_ms=…
//
// max_gap_ms: the longest gap between two ticks of a 10 ms high-priority GLib timeout from the
// action until the sheet settled, how long the sheet could not answer (target at most 100 ms).
// main_busy_ms: the processor time the main thread spent on the action. listed_ms: the time from
// the action until the list view held every candidate, so that the end of the list could be
// scrolled to. A missing display exits
// with 2; a sheet that does not draw within a minute exits with 1.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include "KVNPlatform/Base/TimeZones.hpp"
#include "KavennaApp/Schedules/SiteRegistrationSheet.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/RegistrationInputs.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace {

using namespace kvn;
using namespace std::chrono_literals;

}  // namespace

int main(int argc, char** argv) {
  if (!test::tryInitGtk()) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  const int count = argc > 1 ? std::atoi(argv[1]) : 5'000;
  test::ViewModelLibrary library;
  std::unique_ptr<LibraryViewModel> model = library.open(TimeZones::locate("Asia/Tokyo"));
  Gtk::Window parent;
  parent.set_default_size(900, 700);
  parent.present();
  SiteRegistrationSheet sheet(&parent, *model, [] {});
  sheet.present();
  sheet.setMode(SiteRegistrationSheet::InputMode::paste);
  test::runFor(500ms);

  const std::string pasted = test::pastedURLList(count);

  int status = 0;
  test::MainLoopStallProbe gaps(10ms, G_PRIORITY_HIGH);
  const auto measure = [&](const char* action, const std::function<void()>& act) {
    test::drainMainContext();
    gaps.reset();
    const double busyStart = test::MainLoopStallProbe::threadMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    act();
    test::waitUntil([&] { return sheet.candidates().shownCount() == sheet.candidates().size(); },
                    1min);
    const double listed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The frames after the action, then a quiet while for anything the action left queued.
    int paints = 0;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(sheet.gobj()));
    const gulong painted = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](int* painted) { ++*painted; }), &paints);
    sheet.queue_draw();
    const bool drawn = test::waitUntil([&] { return paints >= 1; }, 1min);
    g_signal_handler_disconnect(clock, painted);
    test::runFor(1s);
    const double busy = test::MainLoopStallProbe::threadMilliseconds() - busyStart;
    std::printf("%s\n", fmt::format("action={} candidates={} max_gap_ms={:.0f} main_busy_ms={:.0f} "
                                    "listed_ms={:.0f}{}",
                                    action, sheet.candidates().size(), gaps.longestMilliseconds(),
                                    busy, listed, drawn ? "" : " undrawn")
                            .c_str());
    std::fflush(stdout);
    if (!drawn) status = 1;
  };
  measure("paste", [&] { sheet.pasteEditor().setText(pasted); });
  measure("parse", [&] { sheet.parsePasted(); });
  measure("select-none", [&] { sheet.setAll(false); });
  measure("select-all", [&] { sheet.setAll(true); });
  measure("scroll-end", [&] {
    auto adjustment = sheet.candidates().get_vadjustment();
    adjustment->set_value(adjustment->get_upper());
  });
  sheet.close();
  test::runFor(200ms);
  test::ViewModelLibrary::waitForEdits(*model);
  return status;
}
