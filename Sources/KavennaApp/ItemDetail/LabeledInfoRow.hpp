#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

namespace kvn {

// A row of the detail pane's information: a small caption 64 points wide on the left (wrapping
// inside its column when longer) and any content on the right, starting at the same place in
// every row. Main thread only.
class LabeledInfoRow : public Gtk::Box {
 public:
  static constexpr int captionWidth = 84;

  // `caption` is shown as given (already looked up); `content` is put on the right.
  LabeledInfoRow(const std::string& caption, Gtk::Widget& content);

  Gtk::Label& caption() { return caption_; }

 private:
  Gtk::Label caption_;
};

}  // namespace kvn
