#pragma once

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>

namespace kvn {

// The library window "main", titled "Kavenna", never smaller than 960 × 640. It shows the
// application's menu bar and holds the root view of the library, which the application puts in
// with `setRootView`; until then it shows the application's icon and name.
//
// Closing the window only hides it: the scene is a single window, and showing it again brings
// back the same window with the same root view.
class MainWindow : public Gtk::ApplicationWindow {
 public:
  // The window's name, as the application's scene identifier.
  static constexpr const char* identifier = "main";
  static constexpr int minimumWidth = 960;
  static constexpr int minimumHeight = 640;

  MainWindow();

  // Replaces the window's content with the root view; the window takes ownership of a managed
  // widget.
  void setRootView(Gtk::Widget& rootView);
  // The root view, or null while the placeholder is shown.
  Gtk::Widget* rootView() const { return rootView_; }

 private:
  Gtk::Widget* rootView_ = nullptr;
};

}  // namespace kvn
