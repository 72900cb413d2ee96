/*
 * Lays out a fixed warning symbol and a wrapping note side by side; nothing changes after
 * construction.
 */
#include "KavennaApp/BrowseWindow/BrowseGuidanceBar.hpp"

#include "KavennaApp/BrowseWindow/BrowseWindowStyle.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

BrowseGuidanceBar::BrowseGuidanceBar() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 7) {
  BrowseWindowStyle::install();
  add_css_class(BrowseWindowStyle::guidanceBarClass);
  symbol_.set_from_icon_name("dialog-warning-symbolic");
  symbol_.add_css_class(BrowseWindowStyle::guidanceSymbolClass);
  // Top alignment keeps the symbol beside the first line when the note wraps onto several.
  symbol_.set_valign(Gtk::Align::START);
  // The symbol only decorates the text.
  gtk_accessible_update_state(GTK_ACCESSIBLE(symbol_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  text_.set_text(KVNLocalization::text(
      "下へスクロールして出てくる画像や項目は、先に「下まで読み込む」で表示すると欠けにくくなります。固定メニューやスクロール連動要素は、サイトの作りによって残ることがあります。"));
  text_.add_css_class(BrowseWindowStyle::guidanceTextClass);
  text_.set_wrap(true);
  // Japanese text has few spaces; WORD_CHAR also allows a break inside a word when a line would
  // otherwise not fit.
  text_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  // Wrapped lines start at the left edge instead of being centred in the expanded label.
  text_.set_xalign(0);
  text_.set_valign(Gtk::Align::START);
  text_.set_hexpand(true);
  set_margin_start(0);
  // The margins are padding inside the wash.
  symbol_.set_margin_start(12);
  symbol_.set_margin_top(6);
  text_.set_margin_top(6);
  text_.set_margin_bottom(6);
  text_.set_margin_end(12);
  append(symbol_);
  append(text_);
}

}  // namespace kvn
