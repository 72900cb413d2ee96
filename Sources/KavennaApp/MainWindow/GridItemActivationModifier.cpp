#include "KavennaApp/MainWindow/GridItemActivationModifier.hpp"

#include <utility>

#include <glibmm/main.h>
#include <gtkmm/root.h>
#include <gtkmm/settings.h>

namespace kvn {

namespace {

// The toolkit's double-click interval in milliseconds, as the desktop sets it.
unsigned int doubleClickInterval() {
  const Glib::RefPtr<Gtk::Settings> settings = Gtk::Settings::get_default();
  const int interval = settings ? settings->property_gtk_double_click_time().get_value() : 400;
  return static_cast<unsigned int>(interval > 0 ? interval : 400);
}

}  // namespace

GridItemActivationModifier::GridItemActivationModifier(Gtk::Widget& widget,
                                                       std::function<bool()> isSelecting,
                                                       std::function<void(Activation)> onActivation)
    : isSelecting_(std::move(isSelecting)),
      onActivation_(std::move(onActivation)),
      gesture_(Gtk::GestureClick::create()) {
  gesture_->set_button(GDK_BUTTON_PRIMARY);
  gesture_->signal_released().connect([this, &widget](int pressCount, double, double) {
    // A card takes no focus, so a click on it would leave the focus, and with it Delete and the
    // arrows, in a field of the detail; a click on the selected card rebuilds nothing that would
    // move it.
    if (Gtk::Root* root = widget.get_root()) root->unset_focus();
    released(pressCount);
  });
  widget.add_controller(gesture_);
}

GridItemActivationModifier::~GridItemActivationModifier() { cancelPending(); }

void GridItemActivationModifier::cancelPending() { pending_.disconnect(); }

void GridItemActivationModifier::released(int pressCount) {
  if (isSelecting_ && isSelecting_()) {
    if (pressCount == 1) {
      cancelPending();
      pending_ = Glib::signal_timeout().connect(
          [this] {
            pending_.disconnect();
            if (onActivation_) onActivation_(Activation::singleClick);
            return false;
          },
          doubleClickInterval());
    } else {
      cancelPending();
    }
    return;
  }
  if (!onActivation_) return;
  if (pressCount == 1) onActivation_(Activation::singleClick);
  if (pressCount == 2) onActivation_(Activation::doubleClick);
}

}  // namespace kvn
