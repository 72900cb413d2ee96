#include "KavennaApp/Widgets/PartByPartFill.hpp"

#include <utility>

#include <glibmm/main.h>
#include <gtkmm/widget.h>

namespace kvn {

PartByPartFill::PartByPartFill(std::function<bool()> nextPart) : nextPart_(std::move(nextPart)) {}

PartByPartFill::PartByPartFill(Gtk::Widget& pacing, std::function<bool()> nextPart,
                               OffScreenStart offScreenStart)
    : pacing_(&pacing), nextPart_(std::move(nextPart)), offScreenStart_(offScreenStart) {
  unmapped_ = pacing.signal_unmap().connect([this] {
    if (tick_ == 0) return;
    pacing_->remove_tick_callback(tick_);
    tick_ = 0;
    schedule();
  });
}

PartByPartFill::~PartByPartFill() {
  unmapped_.disconnect();
  stop();
}

void PartByPartFill::start() {
  if (isDue()) return;
  if (offScreenStart_ == OffScreenStart::allAtOnce && pacing_ && !pacing_->get_mapped()) {
    // A part that started the fill again leaves the rest to the turn it asked for.
    while (nextPart_() && !isDue()) {
    }
    return;
  }
  schedule();
}

void PartByPartFill::stop() {
  idle_.disconnect();
  if (tick_ != 0) pacing_->remove_tick_callback(tick_);
  tick_ = 0;
}

void PartByPartFill::schedule() {
  // Each source runs one part and ends; the part schedules the next, so a fill whose widget
  // came on screen or left it meanwhile takes the pace that fits.
  if (pacing_ && pacing_->get_mapped()) {
    tick_ = pacing_->add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
      tick_ = 0;
      runPart();
      return false;
    });
  } else {
    idle_ = Glib::signal_idle().connect([this] {
      idle_.disconnect();
      runPart();
      return false;
    });
  }
}

void PartByPartFill::runPart() {
  // The part may itself have started the fill again (or a new one), which then stays due once.
  if (nextPart_() && !isDue()) schedule();
}

}  // namespace kvn
