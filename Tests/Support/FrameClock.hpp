#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include <gdk/gdk.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "Support/MainLoop.hpp"

// The turns of a window's frame clock, for display tests.
namespace kvn::test {

// Runs the default main context until `widget`'s surface has painted a frame that began after
// this call.
inline void waitForPaintedFrame(GtkWidget* widget) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  ASSERT_NE(clock, nullptr) << "not in a realised window";
  bool painted = false;
  const gulong handler = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  gtk_widget_queue_draw(widget);
  EXPECT_TRUE(waitUntil([&painted] { return painted; }, std::chrono::seconds(30)));
  g_signal_handler_disconnect(clock, handler);
}

// Calls `probe` on the default main context once the idle callbacks of up to high idle priority
// that are due by then have run, and before `widget`'s window begins its next frame, unless that
// frame is due first; `probe` is told whether it was. The toolkit moves a focus left on a widget
// taken out of the window, or inside a closed popover, as the window's next frame begins, and a
// frame is due at once when the last one ended a frame's time ago or more: on a busy machine it
// can come before the idle callbacks. Input from the display is read before either.
inline void queueBeforeNextFrame(GtkWidget* widget, std::function<void(bool framed)> probe) {
  struct Probe {
    std::function<void(bool)> probe;
    GdkFrameClock* clock = nullptr;
    bool framed = false;
    gulong flushing = 0;
    gulong painting = 0;
  };
  auto* state = new Probe{.probe = std::move(probe),
                          .clock = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(widget)))};
  const auto began = +[](Probe* probe) { probe->framed = true; };
  state->flushing =
      g_signal_connect_swapped(state->clock, "flush-events", G_CALLBACK(began), state);
  state->painting =
      g_signal_connect_swapped(state->clock, "before-paint", G_CALLBACK(began), state);
  constexpr int betweenIdleAndFrame = (G_PRIORITY_HIGH_IDLE + GDK_PRIORITY_REDRAW) / 2;
  g_idle_add_full(
      betweenIdleAndFrame,
      +[](gpointer data) {
        auto* probe = static_cast<Probe*>(data);
        g_signal_handler_disconnect(probe->clock, probe->flushing);
        g_signal_handler_disconnect(probe->clock, probe->painting);
        probe->probe(probe->framed);
        return G_SOURCE_REMOVE;
      },
      state,
      +[](gpointer data) {
        auto* probe = static_cast<Probe*>(data);
        g_object_unref(probe->clock);
        delete probe;
      });
}

}  // namespace kvn::test
