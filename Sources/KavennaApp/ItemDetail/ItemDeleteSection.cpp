/*
 * Builds a folding section that keeps the deletion of a whole item out of sight until it is
 * opened. The constructor assembles a disclosure button and, below it, a box with a note and the
 * delete button; setUnfolded() then switches between the two states. The section deletes nothing
 * itself: the delete button just runs the callback given at construction.
 */
#include "KavennaApp/ItemDetail/ItemDeleteSection.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/GenerationSymbols.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/PointingHandCursor.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

namespace {

constexpr int chevronWidth = 12;

}  // namespace

ItemDeleteSection::ItemDeleteSection(std::function<void()> requestDeletion)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      requestDeletion_(std::move(requestDeletion)),
      options_(Gtk::Orientation::VERTICAL, 10) {
  ItemDetailStyle::install();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  chevron_.set_size_request(chevronWidth, -1);
  row->append(chevron_);
  auto* title = Gtk::make_managed<Gtk::Label>(KVNLocalization::text("アイテム全体の操作"));
  title->add_css_class(ItemDetailStyle::headlineClass);
  row->append(makeDecorativeSymbol(GenerationSymbols::itemWide));
  row->append(*title);
  disclosure_.set_child(*row);
  disclosure_.set_has_frame(false);
  disclosure_.add_css_class(AppTheme::secondaryTextClass);
  setQueriedTooltip(disclosure_,
                    KVNLocalization::text("クリックしてアイテム全体の操作を表示 / 非表示"));
  pointingHandCursor(disclosure_);
  // The new state is worked out from unfolded_ at the moment of the click, so that field must
  // agree with what is on screen.
  disclosure_.signal_clicked().connect([this] { setUnfolded(!unfolded_); });
  disclosure_.set_halign(Gtk::Align::FILL);
  append(disclosure_);

  note_.set_text(KVNLocalization::text(
      "このアイテムの全世代・画像・メタ情報が削除対象です。選択中の世代だけを削除する場合は、撮影世代欄の削除操作を使用してください。"));
  note_.add_css_class(ItemDetailStyle::captionClass);
  note_.add_css_class(AppTheme::secondaryTextClass);
  note_.set_xalign(0);
  note_.set_wrap(true);
  note_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  floorWrapMeasure(note_);
  options_.append(note_);
  auto* label = Gtk::make_managed<Gtk::Label>(KVNLocalization::text("このアイテム全体を削除…"));
  delete_.set_child(makeSymbolAndTitle(GenerationSymbols::trash, *label));
  delete_.add_css_class("destructive-action");
  setQueriedTooltip(delete_,
                    KVNLocalization::text("アイテム全体（全世代・画像・メタ情報）を削除します"));
  delete_.set_halign(Gtk::Align::END);
  // The callback is called without a test, and an empty std::function throws when called, so the
  // caller must pass a real one.
  delete_.signal_clicked().connect([this] { requestDeletion_(); });
  options_.append(delete_);
  options_.set_margin_top(8);
  append(options_);
  // Until this call the chevron has no icon and the options are still visible.
  setUnfolded(false);
}

// Keeps flag, chevron and visibility in step; change the fold through here, not through unfolded_
// alone.
void ItemDeleteSection::setUnfolded(bool unfolded) {
  unfolded_ = unfolded;
  chevron_.set_from_icon_name(unfolded ? GenerationSymbols::unfolded : GenerationSymbols::folded);
  options_.set_visible(unfolded);
}

}  // namespace kvn
