#pragma once

#include <gdkmm/texture.h>
#include <gtkmm/box.h>

#include "KavennaApp/Widgets/CoverPicture.hpp"

namespace kvn {

// The image box of a link card: exactly `width` by `height` pixels whatever it shows. The saved
// Open Graph image fills it, keeping its aspect ratio and cropped around its centre; without one
// it shows the placeholder, a symbol above "画像なし（og.jpg 未保存）". While the image is still
// being decoded the box is an empty tinted area. Main thread only.
class SNSCardImage : public Gtk::Box {
 public:
  // Starts empty, waiting for setImage.
  SNSCardImage(int width, int height);

  // Shows `image`, or the placeholder for null.
  void setImage(Glib::RefPtr<Gdk::Texture> image);

  int boxWidth() const { return width_; }
  int boxHeight() const { return height_; }
  bool isWaiting() const { return waiting_; }
  bool showsPlaceholder() const { return !waiting_ && !picture_.texture(); }
  const Glib::RefPtr<Gdk::Texture>& image() const { return picture_.texture(); }

 private:
  int width_;
  int height_;
  bool waiting_ = true;
  CoverPicture picture_{CoverPicture::Anchor::centre};
  Gtk::Box placeholder_;
};

}  // namespace kvn
