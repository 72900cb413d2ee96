#include "KavennaApp/ItemDetail/LabeledInfoRow.hpp"

#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

LabeledInfoRow::LabeledInfoRow(const std::string& caption, Gtk::Widget& content)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), caption_(caption) {
  caption_.add_css_class(ItemDetailStyle::captionClass);
  caption_.add_css_class(AppTheme::tertiaryTextClass);
  caption_.set_xalign(0);
  caption_.set_yalign(0);
  caption_.set_valign(Gtk::Align::START);
  caption_.set_wrap(true);
  caption_.set_wrap_mode(Pango::WrapMode::WORD);
  floorWrapMeasure(caption_);
  // A fixed column: the caption wraps between words within it; only a word longer than the
  // column widens it.
  caption_.set_size_request(captionWidth, -1);
  caption_.set_max_width_chars(1);
  append(caption_);
  content.set_hexpand(true);
  content.add_css_class(ItemDetailStyle::calloutClass);
  append(content);
}

}  // namespace kvn
