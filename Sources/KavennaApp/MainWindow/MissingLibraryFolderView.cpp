/*
 * Lays out a page with a symbol, a title, a message and two buttons in a centred column. The
 * constructor sets everything except the message, which stays empty until show() puts the folder
 * into it. The buttons carry out nothing themselves but pass each click to the function the caller
 * supplied.
 */
#include "KavennaApp/MainWindow/MissingLibraryFolderView.hpp"

#include <utility>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/MainWindow/StatePageLayout.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

using StatePageLayout::actionsSpacing;
using StatePageLayout::setSymbolAndTitle;
using StatePageLayout::styleCentredText;

std::string text(std::string_view key) { return KVNLocalization::text(key); }

}  // namespace

MissingLibraryFolderView::MissingLibraryFolderView(Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, StatePageLayout::spacing),
      actions_(std::move(actions)) {
  StatePageLayout::frame(*this, MainWindowSymbols::warning);
  title_.set_text(text("ライブラリフォルダが見つかりません"));
  title_.add_css_class(MainWindowStyle::headlineClass);
  styleCentredText(title_);
  append(title_);
  message_.add_css_class(MainWindowStyle::calloutClass);
  message_.add_css_class(AppTheme::secondaryTextClass);
  // The path can be selected and copied, but the label takes no keyboard focus: the page's first
  // focus would select the whole text.
  message_.set_selectable(true);
  message_.set_focusable(false);
  styleCentredText(message_);
  append(message_);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, actionsSpacing);
  buttons->set_halign(Gtk::Align::CENTER);
  setSymbolAndTitle(makeNewLibrary_, MainWindowSymbols::add, text("新しいライブラリを作る"));
  makeNewLibrary_.add_css_class("suggested-action");
  makeNewLibrary_.signal_clicked().connect([this] {
    // Either action may be left unset; calling an empty std::function would throw, so the click
    // then does nothing.
    if (actions_.makeNewLibrary) actions_.makeNewLibrary();
  });
  buttons->append(makeNewLibrary_);
  setSymbolAndTitle(chooseFolder_, MainWindowSymbols::chooseFolder, text("フォルダを選び直す"));
  chooseFolder_.signal_clicked().connect([this] {
    if (actions_.chooseFolder) actions_.chooseFolder();
  });
  buttons->append(chooseFolder_);
  append(*buttons);
}

// Sets only the message, with the folder in place of %@, and can be called again for another
// folder. It does not make the page visible, and for callers of this type its name hides the
// show() inherited from Gtk::Widget.
void MissingLibraryFolderView::show(const std::string& folder) {
  message_.set_text(KVNLocalization::text(
      "デフォルトの保存先にあったライブラリフォルダ（%@）が見つかりません。削除された可能性があります。"
      "ここに新しい空のライブラリを作るか、ライブラリのあるフォルダを選び直してください。どちらかを選ぶまで"
      "取り込みはできません。",
      {folder}));
}

}  // namespace kvn
