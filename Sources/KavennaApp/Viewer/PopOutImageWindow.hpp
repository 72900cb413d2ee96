#pragma once

#include <functional>
#include <string>

#include <gtkmm/window.h>

#include "KavennaApp/Viewer/PopOutContentView.hpp"

namespace kvn {

class PopOutWindowController;

// The viewer's window. Right and Left arrow and Escape always belong to it, whatever control
// has the focus: they run `onSelectNextWidth`, `onSelectPreviousWidth` and `onEscape` (when
// set); every other key goes its ordinary way. With a compositor its background is see-through
// and only the images, the bar and the headers are drawn; without one it is opaque. Where the
// windowing system lets an application ask (X11), it asks to be kept above other windows.
// Main thread only; the controller must outlive it.
class PopOutImageWindow : public Gtk::Window {
 public:
  // The smallest size the window may be given.
  static constexpr int minimumWidth = 360;
  static constexpr int minimumHeight = 320;

  PopOutImageWindow(PopOutWindowController& controller, const std::string& title);

  // Adds the window's style sheet to the display once; the first window does it otherwise.
  // Adding a style sheet restyles every widget of every window shown, so the application adds
  // it at start-up, before its main window fills.
  static void installStyle();

  std::function<void()> onEscape;
  std::function<void()> onSelectPreviousWidth;
  std::function<void()> onSelectNextWidth;
  // The close button was used.
  std::function<void()> onClosed;

  PopOutContentView& contentView() { return content_; }
  // Whether the background is see-through (a compositor runs).
  bool isSeeThrough() const { return seeThrough_; }

 private:
  bool keyPressed(guint keyval);

  PopOutContentView content_;
  bool seeThrough_ = false;
};

}  // namespace kvn
