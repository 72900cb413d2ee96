/*
 * Draws one item card and keeps it in step with the grid entry bound to it. The constructor builds
 * the rows once, from top to bottom, and leaves the card hidden. After bind, each change the entry
 * signals runs show, which writes first the content and then the state into the existing widgets,
 * while pictures arrive through load callbacks that swap them with the placeholder. A view can
 * serve one entry after another, so an update must overwrite or hide what the previous entry left,
 * and unbind must stop the signal, a waiting click and the loads.
 */
#include "KavennaApp/MainWindow/ItemCardView.hpp"

#include <numbers>
#include <utility>

#include <giomm/menu.h>
#include <gtk/gtk.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"

namespace kvn {

namespace {

constexpr int cardSpacing = 8;
constexpr int placeholderSpacing = 4;
constexpr int titleRowSpacing = 6;
constexpr int factsRowSpacing = 6;
constexpr int actionsRowSpacing = 8;
constexpr int tagsRowSpacing = 4;
constexpr int colorDotSize = 10;
constexpr int placeholderSymbolSize = 22;
constexpr int checkSymbolSize = 16;
constexpr int overlayInset = 8;
// At most three badges show at once: waiting or failed, and cut at the height limit.
constexpr int badgeCapacity = 3;
// Matches the number of chips that ItemCardContent.cpp puts in tagChips. If that number grew
// alone, the extra chips would have no label here, and the "+N" text would not count them either.
constexpr int tagChipCapacity = 3;

// The label is managed: the container it is appended to owns it. The pointers kept in badges_ and
// tagChips_ therefore stay valid only while the labels remain in their rows.
Gtk::Label& makeLabel(const char* styleClass) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->add_css_class(styleClass);
  return *label;
}

const char* placeholderSymbolName(ItemCardContent::Status status) {
  switch (status) {
    case ItemCardContent::Status::failed: return MainWindowSymbols::warning;
    case ItemCardContent::Status::pending: return MainWindowSymbols::captureWaiting;
    case ItemCardContent::Status::other: break;
  }
  return MainWindowSymbols::noImage;
}

}  // namespace

ItemCardView::ItemCardView(const CardImageSource& images, Actions actions)
    : images_(images),
      actions_(std::move(actions)),
      card_(Gtk::Orientation::VERTICAL, cardSpacing),
      thumbnailFrame_(Gtk::Orientation::VERTICAL, 0),
      thumbnailPlaceholder_(Gtk::Orientation::VERTICAL, placeholderSpacing),
      titleRow_(Gtk::Orientation::HORIZONTAL, titleRowSpacing),
      badgesRow_(Gtk::Orientation::HORIZONTAL, factsRowSpacing),
      factsRow_(Gtk::Orientation::HORIZONTAL, factsRowSpacing),
      generations_(Gtk::Orientation::HORIZONTAL, 2),
      actionsRow_(Gtk::Orientation::HORIZONTAL, actionsRowSpacing),
      tagsRow_(Gtk::Orientation::HORIZONTAL, tagsRowSpacing),
      checkMark_(Gtk::Orientation::HORIZONTAL, 0),
      savedBadge_(Gtk::Orientation::HORIZONTAL, 3),
      activation_(
          *this, [this] { return entry_ && entry_->state().isSelecting; },
          [this](GridItemActivationModifier::Activation activation) {
            // The entry is looked up when the click counts, which in selection mode is after the
            // double-click interval. That is why a waiting click must be cancelled before another
            // entry is bound.
            if (entry_ && actions_.activated) actions_.activated(entry_->content(), activation);
          }) {
  MainWindowStyle::install();
  set_size_request(minimumWidth, -1);
  // Cards of one row are as tall as the row: their frames line up.
  set_valign(Gtk::Align::FILL);
  card_.set_vexpand(true);
  card_.add_css_class(MainWindowStyle::itemCardClass);
  card_.set_overflow(Gtk::Overflow::HIDDEN);
  buildThumbnail();
  buildTitleRow();
  buildFactsRow();
  buildActionsRow();
  for (int index = 0; index < tagChipCapacity; ++index) {
    Gtk::Label& chip = makeLabel(MainWindowStyle::tagChipClass);
    chip.set_ellipsize(Pango::EllipsizeMode::END);
    tagChips_.push_back(&chip);
    tagsRow_.append(chip);
  }
  moreTags_.add_css_class(MainWindowStyle::caption2Class);
  moreTags_.add_css_class(AppTheme::secondaryTextClass);
  tagsRow_.append(moreTags_);
  card_.append(tagsRow_);
  // A card shorter than its row leaves the rest empty at its bottom; the picture keeps its
  // height.
  thumbnailFrame_.set_vexpand(false);
  auto* filler = Gtk::make_managed<Gtk::Box>();
  filler->set_vexpand(true);
  card_.append(*filler);
  set_child(card_);
  buildOverlays();
  // The whole card answers clicks, its empty space included.
  set_can_target(true);
  // No entry is bound yet, so this only hides the card and its two overlays.
  show();
}

// The signal and a waiting click are cut first, so neither can reach a view that is going away.
// The callback then runs in the destructor's body, while the members still exist.
ItemCardView::~ItemCardView() {
  entryChanged_.disconnect();
  activation_.cancelPending();
  if (actions_.destroyed) actions_.destroyed(*this);
}

// The picture and the placeholder both live in the frame. The load callback and dropImages show
// one and hide the other, so the two do not share the fixed height.
void ItemCardView::buildThumbnail() {
  thumbnailFrame_.add_css_class(MainWindowStyle::cardThumbnailClass);
  thumbnailFrame_.set_overflow(Gtk::Overflow::HIDDEN);
  thumbnailFrame_.set_size_request(-1, thumbnailHeight);
  picture_.set_hexpand(true);
  picture_.set_vexpand(true);
  thumbnailFrame_.append(picture_);
  thumbnailPlaceholder_.set_valign(Gtk::Align::CENTER);
  thumbnailPlaceholder_.set_halign(Gtk::Align::CENTER);
  thumbnailPlaceholder_.set_vexpand(true);
  placeholderSymbol_.set_pixel_size(placeholderSymbolSize);
  placeholderSymbol_.add_css_class(AppTheme::secondaryTextClass);
  // The text under the symbol already names the state, so assistive technologies skip the symbol.
  // The -1 ends the argument list.
  gtk_accessible_update_state(GTK_ACCESSIBLE(placeholderSymbol_.gobj()),
                              GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  thumbnailPlaceholder_.append(placeholderSymbol_);
  placeholderText_.add_css_class(MainWindowStyle::captionClass);
  placeholderText_.set_ellipsize(Pango::EllipsizeMode::END);
  placeholderText_.add_css_class(AppTheme::secondaryTextClass);
  thumbnailPlaceholder_.append(placeholderText_);
  thumbnailFrame_.append(thumbnailPlaceholder_);
  card_.append(thumbnailFrame_);
}

void ItemCardView::buildTitleRow() {
  colorDot_.set_content_width(colorDotSize);
  colorDot_.set_content_height(colorDotSize);
  colorDot_.set_valign(Gtk::Align::CENTER);
  setQueriedTooltip(colorDot_, KVNLocalization::text("ドメインの自動色分け"));
  colorDot_.set_draw_func(sigc::mem_fun(*this, &ItemCardView::drawColorDot));
  titleRow_.append(colorDot_);
  reminderIcon_.add_css_class(MainWindowStyle::captionClass);
  titleRow_.append(reminderIcon_);
  favicon_.set_pixel_size(faviconSize);
  favicon_.add_css_class(MainWindowStyle::cardFaviconClass);
  favicon_.set_overflow(Gtk::Overflow::HIDDEN);
  titleRow_.append(favicon_);
  title_.add_css_class(MainWindowStyle::calloutClass);
  title_.set_hexpand(true);
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::EllipsizeMode::END);
  title_.set_single_line_mode(true);
  // Japanese fonts stand taller than Latin ones: the title's line is as tall as a line holding
  // both, so titles in either script, and the rows below them, line up from card to card.
  title_.signal_realize().connect([this] {
    // Only the height is used, as a minimum for the label; -1 leaves the width to the row, where
    // the title expands and is cut with an ellipsis.
    int width = 0;
    int height = 0;
    title_.create_pango_layout("Ag漢字")->get_pixel_size(width, height);
    title_.set_size_request(-1, height);
  });
  titleRow_.append(title_);
  card_.append(titleRow_);
}

void ItemCardView::buildFactsRow() {
  for (int index = 0; index < badgeCapacity; ++index) {
    Gtk::Label& badge = makeLabel(MainWindowStyle::badgeClass);
    // A reason longer than the card wraps inside its badge.
    badge.set_wrap(true);
    // Breaks between words where possible and inside a word only when it does not fit the line, so
    // a long run without spaces cannot widen the card.
    badge.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    badge.set_xalign(0);
    badges_.push_back(&badge);
    badgesRow_.append(badge);
  }
  card_.append(badgesRow_);
  for (Gtk::Label* label : {&date_, &size_}) {
    label->add_css_class(MainWindowStyle::caption2Class);
    label->add_css_class(AppTheme::secondaryTextClass);
    factsRow_.append(*label);
  }
  // Long texts give way before the card grows past its column.
  date_.set_ellipsize(Pango::EllipsizeMode::END);
  size_.set_ellipsize(Pango::EllipsizeMode::END);
  // The empty expanding box takes the spare width and pushes the generation count to the far end
  // of the row.
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  factsRow_.append(*spacer);
  generationCount_.add_css_class(MainWindowStyle::caption2Class);
  generationCount_.add_css_class(AppTheme::secondaryTextClass);
  generations_.append(generationCount_);
  Gtk::Image& stack = MainWindowSymbols::decorative(MainWindowSymbols::generations);
  stack.add_css_class(AppTheme::secondaryTextClass);
  stack.add_css_class(MainWindowStyle::caption2Class);
  generations_.append(stack);
  factsRow_.append(generations_);
  card_.append(factsRow_);
}

void ItemCardView::buildActionsRow() {
  auto* captureContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  captureContent->append(MainWindowSymbols::decorative(MainWindowSymbols::confirmCapture));
  captureLabel_.add_css_class(MainWindowStyle::caption2Class);
  captureLabel_.set_ellipsize(Pango::EllipsizeMode::END);
  captureContent->append(captureLabel_);
  // The button holds a box with a symbol and a label instead of a text of its own, so showContent
  // changes captureLabel_ and sets the accessible label on the button separately.
  captureButton_.set_child(*captureContent);
  captureButton_.set_has_frame(false);
  captureButton_.add_css_class(MainWindowStyle::cardActionClass);
  captureButton_.signal_clicked().connect([this] {
    if (entry_ && actions_.confirmCapture) actions_.confirmCapture(entry_->content());
  });
  actionsRow_.append(captureButton_);
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  actionsRow_.append(*spacer);

  // The group's prefix "card" and the action's name "delete" form the "card.delete" that the menu
  // entry refers to. If one is renamed without the other, the entry finds no action and cannot be
  // chosen.
  cardActions_ = Gio::SimpleActionGroup::create();
  cardActions_->add_action("delete", [this] { chooseDelete(); });
  insert_action_group("card", cardActions_);
  // The menu is made when it is first opened: a menu's widgets cost more than the rest of the
  // card, and only failed items offer it.
  deleteMenu_.set_create_popup_func([this] {
    // This runs at every opening; from the second one on, the menu already exists and is kept.
    if (deleteMenu_.get_menu_model()) return;
    const Glib::RefPtr<Gio::Menu> menu = Gio::Menu::create();
    menu->append(KVNLocalization::text("削除…"), "card.delete");
    deleteMenu_.set_menu_model(menu);
  });
  deleteMenu_.set_icon_name(MainWindowSymbols::moreActions);
  deleteMenu_.set_has_frame(false);
  deleteMenu_.add_css_class(MainWindowStyle::cardActionClass);
  setQueriedTooltip(deleteMenu_, KVNLocalization::text("この失敗アイテムのその他の操作"));
  gtk_accessible_update_property(GTK_ACCESSIBLE(deleteMenu_.gobj()),
                                 GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 KVNLocalization::text("その他の操作").c_str(), -1);
  actionsRow_.append(deleteMenu_);
  card_.append(actionsRow_);
}

void ItemCardView::buildOverlays() {
  checkMark_.add_css_class(MainWindowStyle::cardCheckClass);
  checkMark_.set_halign(Gtk::Align::START);
  checkMark_.set_valign(Gtk::Align::START);
  checkMark_.set_margin(overlayInset);
  checkSymbol_.set_from_icon_name(MainWindowSymbols::checked);
  checkSymbol_.set_pixel_size(checkSymbolSize);
  checkMark_.append(checkSymbol_);
  // Clicks on the mark pass through to the card beneath, so they count as clicks on the item.
  checkMark_.set_can_target(false);
  // The mark is skipped by assistive technologies, since showState reports the selection on the
  // card itself.
  gtk_accessible_update_state(GTK_ACCESSIBLE(checkMark_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN,
                              TRUE, -1);
  add_overlay(checkMark_);

  savedBadge_.add_css_class(MainWindowStyle::savedBadgeClass);
  savedBadge_.set_halign(Gtk::Align::END);
  savedBadge_.set_valign(Gtk::Align::START);
  savedBadge_.set_margin(overlayInset);
  savedBadge_.append(MainWindowSymbols::decorative(MainWindowSymbols::checked));
  auto* saved = Gtk::make_managed<Gtk::Label>(KVNLocalization::text("保存完了"));
  savedBadge_.append(*saved);
  savedBadge_.set_can_target(false);
  gtk_accessible_update_state(GTK_ACCESSIBLE(savedBadge_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN,
                              TRUE, -1);
  add_overlay(savedBadge_);
}

// Binding the entry already held does nothing, even when `shows` is true. With `shows` false the
// texts of the previous entry stay in the widgets until the new entry signals a change, but its
// pictures are already gone through unbind. Binding null with `shows` true hides the card.
void ItemCardView::bind(const Glib::RefPtr<ItemGridEntry>& entry, bool shows) {
  if (entry == entry_) return;
  unbind();
  entry_ = entry;
  if (entry_) entryChanged_ = entry_->signalChanged().connect([this] { show(); });
  if (shows) show();
}

void ItemCardView::unbind() {
  entryChanged_.disconnect();
  // Must happen before another entry takes the place of this one: the activation callback reads
  // entry_ when it fires, so a click left waiting would count for the wrong item.
  activation_.cancelPending();
  entry_.reset();
  dropImages();
}

// Clears both pictures before asking for them again, so the placeholder shows until an answer
// comes. Without an entry it stays at that.
void ItemCardView::reloadImages() {
  dropImages();
  if (entry_) loadThumbnail(entry_->content());
  if (entry_) loadFavicon(entry_->content());
}

void ItemCardView::dropImages() {
  // An answer still on its way for the old pictures is dropped.
  thumbnailLoad_.drop();
  faviconLoad_.drop();
  // Back to the look of a card without images: the placeholder fills the frame and the favicon
  // takes no room in the title row.
  picture_.setTexture(nullptr);
  favicon_.clear();
  favicon_.set_visible(false);
  picture_.set_visible(false);
  thumbnailPlaceholder_.set_visible(true);
}

void ItemCardView::show() {
  // The check mark and the saved badge are overlays beside card_, not children of it, so hiding
  // card_ alone would leave them on screen.
  if (!entry_) {
    card_.set_visible(false);
    checkMark_.set_visible(false);
    savedBadge_.set_visible(false);
    return;
  }
  card_.set_visible(true);
  showContent(entry_->content());
  showState(entry_->state());
}

// Runs for every signalled change, a mere change of selection included, because show always writes
// content and state together. Each value is therefore set in both directions, shown or hidden, and
// writing the same content twice gives the same card.
void ItemCardView::showContent(const ItemCardContent& content) {
  placeholderSymbol_.set_from_icon_name(placeholderSymbolName(content.status));
  placeholderText_.set_text(content.emptyThumbnailText);

  // The dot is painted later by drawColorDot, so its colour is kept in a member. The redraw is
  // requested explicitly because a new colour alone changes neither the size nor the visibility of
  // the area.
  dotColor_ = content.color;
  colorDot_.set_visible(dotColor_.has_value());
  colorDot_.queue_draw();
  reminderIcon_.set_visible(content.reminderIcon != ItemCardContent::ReminderIcon::none);
  // Both colour classes go before one is added; otherwise a card that went from waiting to
  // scheduled would carry the two at once.
  reminderIcon_.remove_css_class(MainWindowStyle::orangeSymbolClass);
  reminderIcon_.remove_css_class(AppTheme::secondaryTextClass);
  if (content.reminderIcon == ItemCardContent::ReminderIcon::waiting) {
    reminderIcon_.set_from_icon_name(MainWindowSymbols::captureWaiting);
    reminderIcon_.add_css_class(MainWindowStyle::orangeSymbolClass);
  } else {
    reminderIcon_.set_from_icon_name(MainWindowSymbols::reminder);
    reminderIcon_.add_css_class(AppTheme::secondaryTextClass);
  }
  setQueriedTooltip(reminderIcon_, content.reminderTooltip);
  title_.set_text(content.title);

  badgesRow_.set_visible(!content.badges.empty());
  // Goes through the labels, not the badges: with one badge, the first label is filled and the
  // others are hidden. Hidden labels keep their old text, which is why badgeTexts checks
  // visibility.
  for (std::size_t index = 0; index < badges_.size(); ++index) {
    Gtk::Label& badge = *badges_[index];
    const bool shown = index < content.badges.size();
    badge.set_visible(shown);
    if (!shown) continue;
    const ItemCardContent::Badge& value = content.badges[index];
    badge.set_text(value.text);
    const bool red = value.tone == ItemCardContent::Badge::Tone::red;
    // Only the class of the other tone is removed, since a label carries one of the two at most
    // and adding a class it already has changes nothing.
    badge.remove_css_class(red ? MainWindowStyle::orangeBadgeClass : MainWindowStyle::redBadgeClass);
    badge.add_css_class(red ? MainWindowStyle::redBadgeClass : MainWindowStyle::orangeBadgeClass);
    setQueriedTooltip(badge, value.tooltip);
  }
  date_.set_text(content.dateText);
  size_.set_visible(content.sizeText.has_value());
  size_.set_text(content.sizeText.value_or(""));
  generationCount_.set_text(content.generationCountText);
  setQueriedTooltip(generations_, content.generationTooltip);

  actionsRow_.set_visible(content.showsActions);
  captureLabel_.set_text(content.captureLabel);
  setQueriedTooltip(captureButton_, content.captureTooltip);
  gtk_accessible_update_property(GTK_ACCESSIBLE(captureButton_.gobj()),
                                 GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 content.captureAccessibleLabel.c_str(), -1);
  deleteMenu_.set_visible(content.showsDeleteMenu);

  tagsRow_.set_visible(!content.tagChips.empty());
  for (std::size_t index = 0; index < tagChips_.size(); ++index) {
    const bool shown = index < content.tagChips.size();
    tagChips_[index]->set_visible(shown);
    tagChips_[index]->set_text(shown ? content.tagChips[index] : "");
  }
  moreTags_.set_visible(content.moreTagsText.has_value());
  moreTags_.set_text(content.moreTagsText.value_or(""));

  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 content.accessibilitySummary.c_str(), -1);
  // If the change left the images alone, the load ids passed on here are the same as before.
  loadThumbnail(content);
  loadFavicon(content);
}

// Selection and selection mode are separate: a selected card outside selection mode gets the
// highlight without a mark, and an unselected card in selection mode gets an empty mark.
void ItemCardView::showState(const ItemCardState& state) {
  if (state.isSelected) {
    card_.add_css_class(MainWindowStyle::itemCardSelectedClass);
  } else {
    card_.remove_css_class(MainWindowStyle::itemCardSelectedClass);
  }
  savedBadge_.set_visible(state.isRecentlyCaptured);
  checkMark_.set_visible(state.isSelecting);
  const bool checked = state.isSelecting && state.isSelected;
  if (checked) {
    checkMark_.add_css_class(MainWindowStyle::cardCheckedClass);
  } else {
    checkMark_.remove_css_class(MainWindowStyle::cardCheckedClass);
  }
  // Opacity instead of visibility keeps the symbol's space, so the mark has the same size whether
  // checked or empty.
  checkSymbol_.set_opacity(checked ? 1.0 : 0.0);
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_SELECTED,
                              state.isSelected ? TRUE : FALSE, -1);
}

void ItemCardView::loadThumbnail(const ItemCardContent& content) {
  thumbnailLoad_.load(content.thumbnailLoadID, images_.cardPicture, content.id, content.imageURL,
                      content.imageCacheVersion,
                      [this](Glib::RefPtr<Gdk::Texture> texture) {
                        // Taken before the move, which leaves the texture pointer empty. An answer
                        // without a texture brings the placeholder back.
                        const bool shown = static_cast<bool>(texture);
                        picture_.setTexture(std::move(texture));
                        picture_.set_visible(shown);
                        thumbnailPlaceholder_.set_visible(!shown);
                      });
}

void ItemCardView::loadFavicon(const ItemCardContent& content) {
  faviconLoad_.load(content.faviconLoadID, images_.favicon, content.id, content.faviconURL,
                    content.imageCacheVersion,
                    [this](Glib::RefPtr<Gdk::Texture> texture) {
                      if (texture) {
                        favicon_.set(texture);
                      } else {
                        favicon_.clear();
                      }
                      // Without a favicon the image is hidden, so the title moves up to the place
                      // it would have taken. The texture was not moved from, so it can still be
                      // tested here.
                      favicon_.set_visible(static_cast<bool>(texture));
                    });
}

void ItemCardView::drawColorDot(const Cairo::RefPtr<Cairo::Context>& context, int width,
                                int height) {
  if (!dotColor_) return;
  context->set_source_rgb(dotColor_->red, dotColor_->green, dotColor_->blue);
  // The smaller side sets the radius, so the dot stays round and centred if the area is stretched:
  // 10 by 10 gives radius 5 around (5, 5), and 10 by 16 gives radius 5 around (5, 8).
  context->arc(width / 2.0, height / 2.0, std::min(width, height) / 2.0, 0,
               2 * std::numbers::pi);
  context->fill();
}

// Judged by the favicon's own visibility, which the load callback and dropImages set; null stands
// for no favicon on the card.
Glib::RefPtr<const Gdk::Paintable> ItemCardView::faviconPaintable() const {
  return favicon_.get_visible() ? favicon_.get_paintable() : Glib::RefPtr<const Gdk::Paintable>();
}

std::vector<std::string> ItemCardView::badgeTexts() const {
  std::vector<std::string> texts;
  for (const Gtk::Label* badge : badges_) {
    if (badge->get_visible()) texts.push_back(badge->get_text());
  }
  return texts;
}

std::vector<std::string> ItemCardView::tagChipTexts() const {
  std::vector<std::string> texts;
  // get_visible tells only a widget's own flag, not whether its parents are shown, so the row is
  // checked before its chips.
  if (!tagsRow_.get_visible()) return texts;
  for (const Gtk::Label* chip : tagChips_) {
    if (chip->get_visible()) texts.push_back(chip->get_text());
  }
  return texts;
}

// An empty string means that either the whole row or just the "+N" label is hidden.
std::string ItemCardView::moreTagsText() const {
  return tagsRow_.get_visible() && moreTags_.get_visible() ? std::string(moreTags_.get_text())
                                                           : std::string();
}

bool ItemCardView::looksSelected() const {
  return card_.has_css_class(MainWindowStyle::itemCardSelectedClass);
}

// Reads the class that showState sets only for a selected card in selection mode, so a card
// selected outside that mode gives false.
bool ItemCardView::checkMarkChecked() const {
  return checkMark_.has_css_class(MainWindowStyle::cardCheckedClass);
}

// Reached through the "card.delete" action. The entry is read when the menu item is chosen, and
// without an entry or a callback nothing happens.
void ItemCardView::chooseDelete() {
  if (entry_ && actions_.requestDelete) actions_.requestDelete(entry_->content());
}

}  // namespace kvn
