/*
 * Draws a fixed-size box that is in one of three states: waiting with both children hidden,
 * showing a picture, or showing the placeholder. The constructor builds both children and leaves
 * them hidden; setImage then picks one, and can be called again to switch. The placeholder style
 * class is on whenever no picture is shown.
 */
#include "KavennaApp/SocialCards/SNSCardImage.hpp"

#include <utility>

#include <gtkmm/label.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/SocialCards/SNSPreviewStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

namespace {

// The placeholder's symbol, about the size of a second-level title.
constexpr int placeholderSymbolSize = 22;

}  // namespace

SNSCardImage::SNSCardImage(int width, int height)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      width_(width),
      height_(height),
      placeholder_(Gtk::Orientation::VERTICAL, 4) {
  SNSPreviewStyle::install();
  set_size_request(width, height);
  // The size request is only a minimum; without these settings a parent with spare room could
  // stretch the box past it.
  set_hexpand(false);
  set_vexpand(false);
  set_halign(Gtk::Align::START);
  set_valign(Gtk::Align::START);
  // Cuts off whatever the children draw beyond the box.
  set_overflow(Gtk::Overflow::HIDDEN);
  add_css_class(SNSPreviewStyle::placeholderClass);

  picture_.set_hexpand(true);
  picture_.set_vexpand(true);
  picture_.set_visible(false);
  append(picture_);

  placeholder_.set_valign(Gtk::Align::CENTER);
  placeholder_.set_vexpand(true);
  placeholder_.set_margin_start(6);
  placeholder_.set_margin_end(6);
  placeholder_.append(makeDecorativeSymbol("image-x-generic-symbolic", placeholderSymbolSize));
  auto& caption = *Gtk::make_managed<Gtk::Label>();
  caption.set_text(KVNLocalization::text("画像なし（og.jpg 未保存）"));
  caption.add_css_class(SNSPreviewStyle::caption2Class);
  caption.add_css_class(AppTheme::secondaryTextClass);
  wrapWithinWidth(caption);
  caption.set_xalign(0.5);
  caption.set_justify(Gtk::Justification::CENTER);
  placeholder_.append(caption);
  placeholder_.set_visible(false);
  append(placeholder_);
}

void SNSCardImage::setImage(Glib::RefPtr<Gdk::Texture> image) {
  waiting_ = false;
  // Read before the move below, after which image can no longer be asked.
  const bool hasImage = static_cast<bool>(image);
  picture_.setTexture(std::move(image));
  picture_.set_visible(hasImage);
  placeholder_.set_visible(!hasImage);
  if (hasImage) {
    // Otherwise the tint would show through the transparent parts of a texture.
    remove_css_class(SNSPreviewStyle::placeholderClass);
  } else {
    add_css_class(SNSPreviewStyle::placeholderClass);
  }
}

}  // namespace kvn
