#pragma once

#include <chrono>
#include <thread>

#include <gtkmm/drawingarea.h>
#include <gtkmm/window.h>

namespace kvn::test {

// A window that never stops redrawing, like one showing a page that animates without end: every
// frame asks for the next, and every draw takes longer than a frame lasts, so a frame is always
// due. Work the main loop puts off to the default idle priority, which lies below redrawing,
// does not run for as long as this window is shown.
class EndlessRedrawWindow {
 public:
  EndlessRedrawWindow() {
    area_.set_content_width(320);
    area_.set_content_height(240);
    area_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>&, int, int) {
      ++draws_;
      std::this_thread::sleep_for(slowDraw);
    });
    tick_ = area_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
      area_.queue_draw();
      return true;
    });
    window_.set_title("endless redraw");
    window_.set_child(area_);
    window_.present();
  }
  ~EndlessRedrawWindow() {
    area_.remove_tick_callback(tick_);
    window_.hide();
  }
  EndlessRedrawWindow(const EndlessRedrawWindow&) = delete;
  EndlessRedrawWindow& operator=(const EndlessRedrawWindow&) = delete;

  // How many times the window has drawn.
  int draws() const { return draws_; }

 private:
  // Two frames of a 60 Hz screen.
  static constexpr std::chrono::milliseconds slowDraw{30};

  Gtk::Window window_;
  Gtk::DrawingArea area_;
  guint tick_ = 0;
  int draws_ = 0;
};

}  // namespace kvn::test
