/*
 * Stacks two wrapping, selectable labels and fills them through the same update call at
 * construction and on later changes.
 */
#include "KavennaApp/MainWindow/ItemDetailPlaceholder.hpp"

#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

constexpr int spacing = 6;
constexpr int padding = 16;

}  // namespace

ItemDetailPlaceholder::ItemDetailPlaceholder(LibraryItem item)
    : Gtk::Box(Gtk::Orientation::VERTICAL, spacing), itemID_(item->id) {
  set_margin(padding);
  set_valign(Gtk::Align::START);
  title_.add_css_class("title-3");
  title_.set_xalign(0);
  title_.set_wrap(true);
  title_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  title_.set_selectable(true);
  url_.add_css_class(AppTheme::secondaryTextClass);
  url_.set_xalign(0);
  url_.set_wrap(true);
  // A URL may have no spaces to break at, so it can break between any two characters, while the
  // title prefers word boundaries.
  url_.set_wrap_mode(Pango::WrapMode::CHAR);
  url_.set_selectable(true);
  append(title_);
  append(url_);
  update(item);
}

// Leaves itemID_ as it was, so the caller must pass a record with that id.
void ItemDetailPlaceholder::update(const LibraryItem& item) {
  title_.set_text(item->title);
  url_.set_text(item->url);
}

}  // namespace kvn
