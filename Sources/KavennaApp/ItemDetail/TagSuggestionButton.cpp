/*
 * Shows one tag at a time on a reusable button. bind() stores the group's own name and puts its
 * display form in the label and tooltip, so a click passes on the stored name, not the shown text;
 * after unbind() a click does nothing.
 */
#include "KavennaApp/ItemDetail/TagSuggestionButton.hpp"

#include <utility>

#include "KVNCore/Text/DisplayText.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"

namespace kvn {

using KVNLocalization::text;

TagSuggestionButton::TagSuggestionButton(std::function<void(const std::string& name)> add)
    : add_(std::move(add)), content_(Gtk::Orientation::HORIZONTAL, 4) {
  nameLabel_.set_ellipsize(Pango::EllipsizeMode::END);
  // Keeps a long name from widening the button; the expand flag below gives the label the spare
  // room instead.
  nameLabel_.set_max_width_chars(1);
  nameLabel_.set_hexpand(true);
  nameLabel_.set_xalign(0);
  count_.add_css_class(AppTheme::secondaryTextClass);
  count_.add_css_class(ItemDetailStyle::tabularClass);
  content_.append(nameLabel_);
  content_.append(count_);
  set_child(content_);
  add_css_class(ItemDetailStyle::captionClass);
  signal_clicked().connect([this] {
    if (name_ && add_) add_(*name_);
  });
}

void TagSuggestionButton::bind(const TagGroup& group) {
  name_ = group.name;
  const std::string shown = DisplayText::shown(group.name);
  nameLabel_.set_text(text("#%@", {shown}));
  count_.set_text(std::to_string(group.count));
  setQueriedTooltip(*this, text("タグ「%@」をこのアイテムへ追加", {shown}));
}

void TagSuggestionButton::unbind() { name_.reset(); }

}  // namespace kvn
