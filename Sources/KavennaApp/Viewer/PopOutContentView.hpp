#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <sigc++/connection.h>

#include "KavennaApp/Viewer/PopOutControlBarView.hpp"
#include "KavennaApp/Viewer/PopOutEntryView.hpp"

namespace kvn {

class PopOutWindowController;

// The viewer window's content: the control bar, a divider, and the shown images in a row that
// scrolls both ways, 16 points apart with 12 around them. There is no zoom: the images keep
// their size. It follows the controller: new images replace the row, the opacity and the
// outline switch apply to every image. Main thread only; the controller must outlive it.
class PopOutContentView : public Gtk::Box {
 public:
  explicit PopOutContentView(PopOutWindowController& controller);
  ~PopOutContentView() override;

  PopOutControlBarView& controlBar() { return bar_; }
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  const std::vector<std::unique_ptr<PopOutEntryView>>& entryViews() const { return entryViews_; }

 private:
  void update();

  PopOutWindowController& controller_;
  PopOutControlBarView bar_;
  Gtk::Separator divider_{Gtk::Orientation::HORIZONTAL};
  Gtk::ScrolledWindow scroller_;
  Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 16};
  std::vector<std::unique_ptr<PopOutEntryView>> entryViews_;
  // The ids of the shown images, to tell new images from a change of opacity or outlines.
  std::vector<std::string> shownIDs_;
  sigc::connection changed_;
};

}  // namespace kvn
