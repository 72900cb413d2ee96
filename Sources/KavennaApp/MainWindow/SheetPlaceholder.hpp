#pragma once

#include <functional>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

namespace kvn {

// A sheet of the library window whose content is not built yet: a small modal window over the
// library window with the sheet's title and one button that closes it. Closing it in any way
// runs `onDismiss` once, so the root view's presentation state goes back. Main thread only.
class SheetPlaceholder : public Gtk::Window {
 public:
  static constexpr int defaultWidth = 420;
  static constexpr int defaultHeight = 160;

  SheetPlaceholder(Gtk::Window* parent, const std::string& title,
                   std::function<void()> onDismiss);

  Gtk::Label& titleLabel() { return title_; }
  Gtk::Button& closeButton() { return close_; }

 private:
  void dismiss();

  Gtk::Label title_;
  Gtk::Button close_;
  std::function<void()> onDismiss_;
};

}  // namespace kvn
