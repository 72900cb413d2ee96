#pragma once

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace kvn {

// The yellow note under the workflow bar of the browse-and-capture window: content that appears
// only on scrolling is best brought in with "下まで読み込む" before capturing, and some fixed
// elements may stay. Main thread only.
class BrowseGuidanceBar : public Gtk::Box {
 public:
  BrowseGuidanceBar();

  Gtk::Label& text() { return text_; }

 private:
  Gtk::Image symbol_;
  Gtk::Label text_;
};

}  // namespace kvn
