#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gdkmm/drop.h>
#include <gtkmm/droptargetasync.h>
#include <gtkmm/widget.h>

#include <sigc++/signal.h>

namespace kvn {

// Makes a widget a destination for a URL dragged from a browser. It tells whether a drag that
// offers one of the URL data types hovers over the widget (the window shows its drop overlay
// then); a drop is read in the best
// type offered and, when it holds exactly one URL that the capture rule allows, the URL is
// handed on and the drop reported as handled; any other drop is refused and nothing happens.
// Main thread only.
class URLDropTarget {
 public:
  // `open` receives the accepted URL.
  explicit URLDropTarget(std::function<void(const std::string&)> open);
  ~URLDropTarget();

  URLDropTarget(const URLDropTarget&) = delete;
  URLDropTarget& operator=(const URLDropTarget&) = delete;

  // Adds the drop controller to `widget`.
  void install(Gtk::Widget& widget);

  // Whether a drag with URLs hovers over the widget now, and its changes.
  bool isTargeted() const { return targeted_; }
  sigc::signal<void(bool)>& signalTargetedChanged() { return targetedChanged_; }

  // ---- The steps the controller's signals take, public for tests ----
  Gtk::DropTargetAsync& controller() { return *controller_; }
  void hoverBegan();
  void hoverEnded();
  // Takes the data of a drop read in `mimeType`; true when it opened a URL.
  bool receive(std::string_view mimeType, std::string_view bytes);

  // The most data read from one drop: far above one URL with its title, and a drag of a huge
  // text cannot make the window hold megabytes.
  static constexpr std::size_t maximumDropBytes = 1 << 20;

 private:
  bool onDrop(const Glib::RefPtr<Gdk::Drop>& drop);

  std::function<void(const std::string&)> open_;
  Glib::RefPtr<Gtk::DropTargetAsync> controller_;
  bool targeted_ = false;
  sigc::signal<void(bool)> targetedChanged_;
  // Reads that finish after the target is gone still end their drop, but hand nothing on.
  std::shared_ptr<URLDropTarget*> self_;
};

}  // namespace kvn
