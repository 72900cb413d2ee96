#include "KavennaApp/MainWindow/DetailPlaceholder.hpp"

#include <memory>
#include <utility>

#include <glibmm/main.h>
#include <gtkmm/image.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowParts.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

constexpr int placeholderSpacing = 10;
constexpr int placeholderPadding = 16;
constexpr int largeSymbolSize = 36;
constexpr int noSelectionSymbolSize = 30;

}  // namespace

DetailPlaceholder::DetailPlaceholder(LibraryViewModel& viewModel,
                                     const ItemDetailServices& itemDetail)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      viewModel_(viewModel),
      itemDetailServices_(itemDetail),
      placeholder_(Gtk::Orientation::VERTICAL, placeholderSpacing),
      refresh_([this] { refresh(); }) {
  // The detail's style sheet is added with the window rather than with the first item shown:
  // a style sheet added to the display restyles every widget of every window, which costs
  // little while the window is being made but stalls a frame once the grid is full of cards.
  ItemDetailStyle::install();
  set_overflow(Gtk::Overflow::HIDDEN);
  set_hexpand(true);
  set_vexpand(true);

  placeholder_.set_valign(Gtk::Align::CENTER);
  placeholder_.set_halign(Gtk::Align::CENTER);
  placeholder_.set_vexpand(true);
  placeholderSymbol_ = &MainWindowSymbols::decorative(MainWindowSymbols::noSelection);
  placeholder_.append(*placeholderSymbol_);
  placeholderTitle_.set_wrap(true);
  placeholderTitle_.set_justify(Gtk::Justification::CENTER);
  placeholder_.append(placeholderTitle_);
  MainWindowParts::styleSecondaryCaption(placeholderCaption_);
  placeholderCaption_.set_wrap(true);
  placeholderCaption_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  placeholderCaption_.set_justify(Gtk::Justification::CENTER);
  placeholderCaption_.set_max_width_chars(40);
  placeholder_.append(placeholderCaption_);
  append(placeholder_);

  using Property = LibraryViewModel::Property;
  propertyChanged_ = refresh_.scheduleOnChangesOf(
      viewModel_, {Property::items, Property::isViewingSites, Property::isSelecting,
                   Property::selectedItemIDs, Property::selectedItemID});
  refresh();
}

DetailPlaceholder::~DetailPlaceholder() {
  propertyChanged_.disconnect();
  notesSaving_.reset();
  // The pane shown goes now, while the drafts it writes to still exist.
  clear();
  releaseLeavingPanes();
}

void DetailPlaceholder::clear() {
  if (!itemDetail_) return;
  // The pane of the item left behind is taken down on a later, idle turn of the main loop: its
  // thousands of widgets cost as much to destroy as the next item's pane costs to build, and the
  // two in one turn would hold up the frame that shows the new selection.
  // The placeholder keeps it until then and takes it down with itself at the latest, so no pane
  // outlives the window and the services its sections call.
  itemDetail_->dropRowsToCome();
  leavingPanes_.push_back(G_OBJECT(g_object_ref(itemDetail_->gobj())));
  remove(*itemDetail_);
  itemDetail_ = nullptr;
  if (!leavingPanesRelease_.connected()) {
    leavingPanesRelease_ = Glib::signal_idle().connect(
        [this] {
          // One pane a turn: panes left in quick succession (the arrow keys held down) pile up
          // while the loop is busy, and taking them all down in one turn would stall it.
          g_object_unref(leavingPanes_.front());
          leavingPanes_.erase(leavingPanes_.begin());
          return !leavingPanes_.empty();
        },
        Glib::PRIORITY_LOW);
  }
}

void DetailPlaceholder::saveNoteDrafts(std::function<void(bool)> done) {
  const std::vector<GenerationNoteDrafts::Draft> drafts = noteDrafts_.all();
  // Each save reports its own result once the edit worker has written it (or failed to): a
  // message published by anything else meanwhile says nothing about the notes.
  auto saving = std::make_shared<NotesSaving>(
      NotesSaving{.waiting = drafts.size(), .failure = std::nullopt, .done = std::move(done)});
  notesSaving_ = saving;
  if (drafts.empty()) {
    saving->done(true);
    return;
  }
  for (const GenerationNoteDrafts::Draft& draft : drafts) {
    viewModel_.setGenerationNote(
        draft.itemID, draft.path, draft.text,
        [this, owner = std::weak_ptr<NotesSaving>(saving),
         draft](std::optional<std::string> failure) {
          const std::shared_ptr<NotesSaving> saving = owner.lock();
          // The column went, or a later save of the notes took over.
          if (!saving || saving != notesSaving_) return;
          if (failure) {
            if (!saving->failure) saving->failure = std::move(failure);
          } else if (noteDrafts_.draft(draft.itemID, draft.path) == draft.text) {
            // Written: the draft goes, unless it was typed on since, which leaves it unsaved.
            noteDrafts_.drop(draft.itemID, draft.path);
          }
          if (--saving->waiting > 0) return;
          notesSaving_.reset();
          if (saving->failure) {
            // The notes not written stay as drafts, and the message says why.
            viewModel_.setErrorMessage(saving->failure);
            saving->done(false);
            return;
          }
          saving->done(true);
        });
  }
}

void DetailPlaceholder::discardNoteDrafts() {
  noteDrafts_.clear();
  // The pane shown holds its working text; a new pane reads the stored note.
  if (!itemDetail_) return;
  clear();
  refresh();
}

bool DetailPlaceholder::isUpToDate() const {
  // A refresh still due may make a pane whose rows are all still to come.
  return !refresh_.pending() && (!itemDetail_ || itemDetail_->showsAllRows());
}

void DetailPlaceholder::releaseLeavingPanes() {
  leavingPanesRelease_.disconnect();
  for (GObject* pane : std::exchange(leavingPanes_, {})) g_object_unref(pane);
}

void DetailPlaceholder::showPlaceholder(const char* iconName, int pixelSize, bool tertiary,
                                        const std::string& title, const std::string& caption) {
  clear();
  placeholderSymbol_->set_from_icon_name(iconName);
  placeholderSymbol_->set_pixel_size(pixelSize);
  placeholderSymbol_->remove_css_class(AppTheme::secondaryTextClass);
  placeholderSymbol_->remove_css_class(AppTheme::tertiaryTextClass);
  placeholderSymbol_->add_css_class(tertiary ? AppTheme::tertiaryTextClass
                                             : AppTheme::secondaryTextClass);
  placeholderTitle_.set_text(title);
  // The note without a selection is plain secondary text; the others are a headline over a
  // caption.
  if (caption.empty()) {
    placeholderTitle_.remove_css_class(MainWindowStyle::headlineClass);
    placeholderTitle_.add_css_class(AppTheme::secondaryTextClass);
    placeholder_.set_margin(0);
  } else {
    placeholderTitle_.remove_css_class(AppTheme::secondaryTextClass);
    placeholderTitle_.add_css_class(MainWindowStyle::headlineClass);
    placeholder_.set_margin(placeholderPadding);
  }
  placeholderCaption_.set_text(caption);
  placeholderCaption_.set_visible(!caption.empty());
  placeholder_.set_visible(true);
}

void DetailPlaceholder::refresh() {
  if (viewModel_.isViewingSites()) {
    shown_ = Shown::sites;
    showPlaceholder(MainWindowSymbols::sites, largeSymbolSize, false,
                    KVNLocalization::text("サイトを選択"),
                    KVNLocalization::text(
                        "カードをクリックすると、そのサイトのページ一覧へ移動します。リマインダーや差分、"
                        "コピーはカードのメニューから操作できます。"));
    return;
  }
  if (viewModel_.isSelecting()) {
    shown_ = Shown::selecting;
    showPlaceholder(
        MainWindowSymbols::selecting, largeSymbolSize, false,
        KVNLocalization::text("%lld 件を選択中",
                              {static_cast<std::int64_t>(viewModel_.selectedItemIDs().size())}),
        KVNLocalization::text("上のバーからリマインダーの解除や削除をまとめて操作できます。"));
    return;
  }
  if (const LibraryItem item = viewModel_.selectedItem()) {
    shown_ = Shown::item;
    placeholder_.set_visible(false);
    // Another item gets a fresh detail; the same item is updated in place.
    if (itemDetail_ && itemDetail_->itemID() == item->id) {
      itemDetail_->update(item);
      return;
    }
    clear();
    // On screen, the top of the pane comes first and the rest over the frames after; off screen
    // there are no frames to wait for.
    itemDetail_ = Gtk::make_managed<ItemDetailView>(
        viewModel_, itemDetailServices_, noteDrafts_, item,
        get_mapped() ? ItemDetailView::LowerRows::nextFrame : ItemDetailView::LowerRows::now);
    append(*itemDetail_);
    return;
  }
  shown_ = Shown::nothingSelected;
  showPlaceholder(MainWindowSymbols::noSelection, noSelectionSymbolSize, true,
                  KVNLocalization::text("アイテムを選択すると詳細を表示します"), "");
}

}  // namespace kvn
