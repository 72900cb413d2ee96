#pragma once

#include <functional>

#include <gtkmm/window.h>

namespace kvn {

// A sheet of the library window: a modal window over it that Escape and Ctrl+W close like its
// own close button. Closing it in any way runs `onDismiss` once, so the window that presented
// it lets it go. Main thread only.
class ModalSheet : public Gtk::Window {
 public:
  ModalSheet(Gtk::Window* parent, std::function<void()> onDismiss);

 private:
  void dismiss();

  std::function<void()> onDismiss_;
};

}  // namespace kvn
