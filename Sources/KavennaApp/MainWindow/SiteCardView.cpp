/*
 * Builds the widgets of a card once and refills them for each entry bound to it. Binding and the
 * entry's change signal both lead to `show`, which has the content made, writes it into the
 * widgets and asks for the two pictures. The answers come through callbacks that show the picture
 * or hide its place. Primary clicks on the open targets, buttons and menu entries all end in
 * `run`, which hands the bound site's domain to the matching action and does nothing while no
 * entry is bound.
 */
#include "KavennaApp/MainWindow/SiteCardView.hpp"

#include <numbers>
#include <utility>

#include <giomm/menu.h>
#include <gtk/gtk.h>
#include <gtkmm/gestureclick.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"

namespace kvn {

namespace {

constexpr int cardSpacing = 8;
constexpr int rowSpacing = 6;
constexpr int placeholderSpacing = 4;
constexpr int colorDotSize = 10;
constexpr int placeholderSymbolSize = 22;

std::string text(std::string_view key) { return KVNLocalization::text(key); }

// A button of the command row: a symbol and a one-line title in the accent colour.
void styleCommand(Gtk::Widget& control) {
  control.add_css_class(MainWindowStyle::cardActionClass);
  control.add_css_class(MainWindowStyle::accentTextClass);
  control.add_css_class(MainWindowStyle::captionClass);
  // The keys belong to the cards' grid; a click leaves the keyboard focus where it was.
  control.set_focus_on_click(false);
}

// The box and its label are managed, so the widget they are put into owns them and the caller has
// nothing to free.
Gtk::Box& symbolAndTitle(const char* iconName, const std::string& title) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 3);
  box->append(MainWindowSymbols::decorative(iconName));
  auto* label = Gtk::make_managed<Gtk::Label>(title);
  label->set_single_line_mode(true);
  box->append(*label);
  return *box;
}

// One count of the counts row: a symbol before the number.
void buildCount(Gtk::Box& box, Gtk::Label& number, const char* iconName,
                const std::string& tooltip) {
  box.set_spacing(2);
  box.append(MainWindowSymbols::decorative(iconName));
  number.add_css_class(MainWindowStyle::tabularDigitsClass);
  box.append(number);
  setQueriedTooltip(box, tooltip);
}

// An absent value hides the whole box, symbol included, and empties the number, so a reused card
// keeps no count of the site it showed before.
void showCount(Gtk::Box& box, Gtk::Label& number, const std::optional<std::string>& value) {
  box.set_visible(value.has_value());
  number.set_text(value.value_or(""));
}

// An empty box that takes up the spare width. Placed last in a row it keeps the contents at the
// start; placed first, as in the date row, it pushes them to the end.
Gtk::Box& spacer() {
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->set_hexpand(true);
  return *box;
}

}  // namespace

// Each build call appends its own row, so the order of the calls is the layout from top to bottom.
// No entry is bound yet, so the closing `show` just makes the card transparent until `bind`.
SiteCardView::SiteCardView(const CardImageSource& images, ContentMaker makeContent,
                           Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, cardSpacing),
      images_(images),
      makeContent_(std::move(makeContent)),
      actions_(std::move(actions)),
      thumbnailFrame_(Gtk::Orientation::VERTICAL, 0),
      thumbnailPlaceholder_(Gtk::Orientation::VERTICAL, placeholderSpacing),
      hostRow_(Gtk::Orientation::HORIZONTAL, rowSpacing),
      commandRow_(Gtk::Orientation::HORIZONTAL, rowSpacing),
      countsRow_(Gtk::Orientation::HORIZONTAL, rowSpacing),
      dateRow_(Gtk::Orientation::HORIZONTAL, rowSpacing) {
  MainWindowStyle::install();
  set_size_request(minimumWidth, -1);
  // Keeps the card at its natural height, at the top, when its cell in the grid is taller.
  set_valign(Gtk::Align::START);
  add_css_class(MainWindowStyle::itemCardClass);
  set_overflow(Gtk::Overflow::HIDDEN);
  buildThumbnail();
  buildHostRow();
  title_.add_css_class(MainWindowStyle::calloutClass);
  title_.add_css_class(AppTheme::secondaryTextClass);
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::EllipsizeMode::END);
  title_.set_single_line_mode(true);
  append(title_);
  makeOpenTarget(title_);
  buildCommandRow();
  buildCountsRow();
  buildDateRow();
  buildContextMenu();
  show();
}

SiteCardView::~SiteCardView() {
  // The slot connected in `bind` holds a bare `this`, and the entry can outlive the card, so the
  // connection is cut before anything else goes.
  entryChanged_.disconnect();
  // The popover was attached with `set_parent`, not as an ordinary child of the box, so it must be
  // detached by hand before its parent is gone.
  if (contextMenu_) contextMenu_->unparent();
  // The members still exist while this body runs, so the callback can still read the card it is
  // given.
  if (actions_.destroyed) actions_.destroyed(*this);
}

// The picture and its placeholder share one frame; `loadThumbnail` and `dropImages` show the one
// and hide the other.
void SiteCardView::buildThumbnail() {
  thumbnailFrame_.add_css_class(MainWindowStyle::cardThumbnailClass);
  thumbnailFrame_.set_overflow(Gtk::Overflow::HIDDEN);
  // The -1 leaves the width to the layout; the least height is the same with a picture and without
  // one.
  thumbnailFrame_.set_size_request(-1, thumbnailHeight);
  picture_.set_hexpand(true);
  picture_.set_vexpand(true);
  thumbnailFrame_.append(picture_);
  thumbnailPlaceholder_.set_valign(Gtk::Align::CENTER);
  thumbnailPlaceholder_.set_halign(Gtk::Align::CENTER);
  thumbnailPlaceholder_.set_vexpand(true);
  Gtk::Image& symbol = MainWindowSymbols::decorative(MainWindowSymbols::noImage,
                                                     placeholderSymbolSize);
  symbol.add_css_class(AppTheme::secondaryTextClass);
  thumbnailPlaceholder_.append(symbol);
  auto* placeholderText = Gtk::make_managed<Gtk::Label>(text("画像なし"));
  placeholderText->add_css_class(MainWindowStyle::captionClass);
  placeholderText->add_css_class(AppTheme::secondaryTextClass);
  thumbnailPlaceholder_.append(*placeholderText);
  thumbnailFrame_.append(thumbnailPlaceholder_);
  append(thumbnailFrame_);
  makeOpenTarget(thumbnailFrame_);
}

void SiteCardView::buildHostRow() {
  colorDot_.set_content_width(colorDotSize);
  colorDot_.set_content_height(colorDotSize);
  colorDot_.set_valign(Gtk::Align::CENTER);
  colorDot_.set_draw_func(sigc::mem_fun(*this, &SiteCardView::drawColorDot));
  // The dot is decoration, so assistive technologies skip it. The -1 ends the list of state and
  // value pairs; without it the call would read on past its arguments.
  gtk_accessible_update_state(GTK_ACCESSIBLE(colorDot_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN,
                              TRUE, -1);
  hostRow_.append(colorDot_);
  favicon_.set_pixel_size(faviconSize);
  favicon_.add_css_class(MainWindowStyle::cardFaviconClass);
  favicon_.set_overflow(Gtk::Overflow::HIDDEN);
  hostRow_.append(favicon_);
  domain_.add_css_class(MainWindowStyle::headlineClass);
  domain_.set_xalign(0);
  // A long domain is cut in the middle, so both its beginning and its ending stay readable, while
  // the page title is cut at the end.
  domain_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  domain_.set_single_line_mode(true);
  hostRow_.append(domain_);
  hostRow_.append(spacer());
  append(hostRow_);
  makeOpenTarget(hostRow_);
}

void SiteCardView::buildCommandRow() {
  scheduleButton_.set_child(symbolAndTitle(MainWindowSymbols::reminder, text("リマインダー")));
  scheduleButton_.set_has_frame(false);
  setQueriedTooltip(scheduleButton_, text("このサイトへ撮影リマインダーを一括設定"));
  styleCommand(scheduleButton_);
  scheduleButton_.signal_clicked().connect([this] { run(actions_.schedule); });
  commandRow_.append(scheduleButton_);

  differencesButton_.set_child(symbolAndTitle(MainWindowSymbols::differences, text("差分")));
  differencesButton_.set_has_frame(false);
  setQueriedTooltip(differencesButton_, text("このサイトの差分を見る"));
  styleCommand(differencesButton_);
  differencesButton_.signal_clicked().connect([this] { run(actions_.showDifferences); });
  commandRow_.append(differencesButton_);

  // Both menus and `runCommand` reach the commands through this group. It is inserted under the
  // prefix "site", so the action "copy-urls" is "site.copy-urls" in a menu; a name changed here
  // must change there too.
  cardActions_ = Gio::SimpleActionGroup::create();
  cardActions_->add_action("schedule", [this] { run(actions_.schedule); });
  cardActions_->add_action("differences", [this] { run(actions_.showDifferences); });
  cardActions_->add_action("copy-urls", [this] { run(actions_.copyURLs); });
  cardActions_->add_action("copy-titles", [this] { run(actions_.copyTitles); });
  insert_action_group("site", cardActions_);

  // The menu is made when it is first opened: a grid of thousands of sites makes many cards,
  // and a menu's widgets cost more than the rest of the card.
  copyMenu_.set_create_popup_func([this] {
    // This function is called at each opening; once the model is set, the first menu is kept.
    if (copyMenu_.get_menu_model()) return;
    const Glib::RefPtr<Gio::Menu> copyMenu = Gio::Menu::create();
    copyMenu->append(text("URL を一括コピー"), "site.copy-urls");
    copyMenu->append(text("タイトルを一括コピー"), "site.copy-titles");
    copyMenu_.set_menu_model(copyMenu);
  });
  // The menu button's own button draws its content in the text colour unless told otherwise.
  Gtk::Box& copyContent = symbolAndTitle(MainWindowSymbols::copy, text("コピー"));
  copyContent.add_css_class(MainWindowStyle::accentTextClass);
  copyMenu_.set_child(copyContent);
  copyMenu_.set_has_frame(false);
  setQueriedTooltip(copyMenu_, text("このサイトのURLまたはタイトルを階層順でコピー"));
  styleCommand(copyMenu_);
  commandRow_.append(copyMenu_);
  commandRow_.append(spacer());
  append(commandRow_);
}

void SiteCardView::buildCountsRow() {
  countsRow_.add_css_class(MainWindowStyle::captionClass);
  countsRow_.add_css_class(AppTheme::secondaryTextClass);
  buildCount(pageCount_, pageCountText_, MainWindowSymbols::pages, text("保存しているページ数"));
  buildCount(failedCount_, failedCountText_, MainWindowSymbols::warning,
             text("撮影に失敗しているページ数"));
  // The class sits on the box around symbol and number, where `failedCountLooksRed` looks for it;
  // the waiting count does the same with its own class.
  failedCount_.add_css_class(MainWindowStyle::redTextClass);
  buildCount(waitingCount_, waitingCountText_, MainWindowSymbols::captureWaiting,
             text("撮影待ちのページ数"));
  waitingCount_.add_css_class(MainWindowStyle::orangeSymbolClass);
  buildCount(scheduledCount_, scheduledCountText_, MainWindowSymbols::reminder,
             text("撮影リマインダーのあるページ数"));
  // `countTexts` lists the counts in this same order.
  for (Gtk::Box* count : {&pageCount_, &failedCount_, &waitingCount_, &scheduledCount_}) {
    countsRow_.append(*count);
  }
  countsRow_.append(spacer());
  append(countsRow_);
  makeOpenTarget(countsRow_);
}

void SiteCardView::buildDateRow() {
  dateRow_.append(spacer());
  date_.add_css_class(MainWindowStyle::caption2Class);
  date_.add_css_class(AppTheme::secondaryTextClass);
  setQueriedTooltip(date_, text("このサイトで最後に撮影した日"));
  dateRow_.append(date_);
  append(dateRow_);
  makeOpenTarget(dateRow_);
}

void SiteCardView::buildContextMenu() {
  auto secondary = Gtk::GestureClick::create();
  secondary->set_button(GDK_BUTTON_SECONDARY);
  secondary->signal_pressed().connect([this](int, double x, double y) {
    // An unbound card has no site for the commands to act on, so no menu opens.
    if (!entry_) return;
    showContextMenu(x, y);
  });
  add_controller(secondary);
}

void SiteCardView::showContextMenu(double x, double y) {
  // Made at its first use, as the copy menu is.
  if (!contextMenu_) {
    const Glib::RefPtr<Gio::Menu> menu = Gio::Menu::create();
    const Glib::RefPtr<Gio::Menu> site = Gio::Menu::create();
    site->append(text("一括リマインダー…"), "site.schedule");
    site->append(text("差分を見る…"), "site.differences");
    menu->append_section(site);
    const Glib::RefPtr<Gio::Menu> copies = Gio::Menu::create();
    copies->append(text("URL を一括コピー"), "site.copy-urls");
    copies->append(text("タイトルを一括コピー"), "site.copy-titles");
    menu->append_section(copies);
    contextMenu_ = std::make_unique<Gtk::PopoverMenu>(menu);
    contextMenu_->set_has_arrow(false);
    // As a child of the card, the popover finds the "site" actions inserted on it. The click was
    // also measured in the card's coordinates, which are those the pointing rectangle below is
    // read in.
    contextMenu_->set_parent(*this);
  }
  // The menu points at a single pixel, with fractions cut off: a click at 40.7, 12.3 gives 40, 12.
  contextMenu_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
  contextMenu_->popup();
}

// Each row gets a gesture of its own instead of one for the whole card, so a click in the command
// row does not also open the site.
void SiteCardView::makeOpenTarget(Gtk::Widget& widget) {
  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_PRIMARY);
  click->signal_released().connect([this](int presses, double, double) {
    // The second release of a double click arrives with `presses` at 2 and is passed over, so a
    // double click opens the site once.
    if (presses == 1) run(actions_.open);
  });
  widget.add_controller(click);
}

// Callers pass a member of `actions_`, which may be unset; a missing action or an unbound card
// ends the call quietly.
void SiteCardView::run(const std::function<void(const std::string&)>& action) {
  // The action may rebuild the grid and rebind this card; it works on its own copy.
  if (!entry_ || !action) return;
  const std::string domain = entry_->site().domain;
  action(domain);
}

// Takes the bare action name, without the "site." prefix that the menus use.
void SiteCardView::runCommand(const std::string& name) { cardActions_->activate_action(name); }

void SiteCardView::bind(const Glib::RefPtr<SiteGridEntry>& entry) {
  // Binding the same entry again leaves the pictures and the signal connection as they are.
  if (entry == entry_) return;
  // Lets go of the previous entry first; otherwise its changes would go on redrawing this card,
  // and its pictures would stay until new ones came.
  unbind();
  entry_ = entry;
  if (entry_) entryChanged_ = entry_->signalChanged().connect([this] { show(); });
  show();
}

// The labels keep their last texts here; the `show` of the next `bind` overwrites them.
void SiteCardView::unbind() {
  entryChanged_.disconnect();
  entry_.reset();
  content_ = {};
  dropImages();
}

// Works from the content made by the last `show`, without asking the maker again. Dropping first
// brings the placeholder back until a new answer comes.
void SiteCardView::reloadImages() {
  dropImages();
  if (entry_) loadThumbnail(content_);
  if (entry_) loadFavicon(content_);
}

void SiteCardView::dropImages() {
  // An answer still on its way for the old pictures is dropped.
  thumbnailLoad_.drop();
  faviconLoad_.drop();
  // Puts the widgets back to a card without pictures. The hidden favicon takes no room, so the
  // domain moves up to the dot.
  picture_.setTexture(nullptr);
  picture_.set_visible(false);
  thumbnailPlaceholder_.set_visible(true);
  favicon_.clear();
  favicon_.set_visible(false);
}

void SiteCardView::show() {
  if (!entry_) {
    // A transparent card still takes part in the layout, whereas a hidden one would give up its
    // space.
    set_opacity(0);
    return;
  }
  set_opacity(1);
  // Without a maker the content is made with no image paths, so the card can still show its texts.
  content_ = makeContent_ ? makeContent_(entry_->site())
                          : SiteCardContent::make(entry_->site(), {});
  const SiteCardContent& content = content_;
  // Kept in a member because the dot is not drawn here: `drawColorDot` runs later, when GTK next
  // draws the widget.
  dotColor_ = content.color;
  colorDot_.queue_draw();
  domain_.set_text(content.domain);
  title_.set_text(content.title);
  pageCountText_.set_text(content.pageCountText);
  showCount(failedCount_, failedCountText_, content.failedCountText);
  showCount(waitingCount_, waitingCountText_, content.waitingCountText);
  showCount(scheduledCount_, scheduledCountText_, content.scheduledCountText);
  date_.set_text(content.dateText);
  setQueriedTooltip(*this, content.openTooltip);
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 content.accessibilitySummary.c_str(), -1);
  // Cards are reused, so the class has to be taken off as well as put on, or the highlight would
  // carry over to the next site.
  if (entry_->isKeyboardSelected()) {
    add_css_class(MainWindowStyle::itemCardSelectedClass);
  } else {
    remove_css_class(MainWindowStyle::itemCardSelectedClass);
  }
  // Both loads are requested at every `show`, even if just the keyboard highlight changed, since
  // the entry's signal does not say what differs.
  loadThumbnail(content);
  loadFavicon(content);
}

void SiteCardView::loadThumbnail(const SiteCardContent& content) {
  thumbnailLoad_.load(content.thumbnailLoadID, images_.cardPicture, content.representativeItemID, content.imageURL,
                      content.imageCacheVersion,
                      [this](Glib::RefPtr<Gdk::Texture> texture) {
                        // Read before the move on the next line, which can leave `texture` empty.
                        // A null texture brings up the placeholder.
                        const bool shown = static_cast<bool>(texture);
                        picture_.setTexture(std::move(texture));
                        picture_.set_visible(shown);
                        thumbnailPlaceholder_.set_visible(!shown);
                      });
}

void SiteCardView::loadFavicon(const SiteCardContent& content) {
  faviconLoad_.load(content.faviconLoadID, images_.favicon, content.representativeItemID, content.faviconURL,
                    content.imageCacheVersion,
                    [this](Glib::RefPtr<Gdk::Texture> texture) {
                      // A favicon has no placeholder: without a texture the image is cleared and
                      // hidden.
                      if (texture) {
                        favicon_.set(texture);
                      } else {
                        favicon_.clear();
                      }
                      favicon_.set_visible(static_cast<bool>(texture));
                    });
}

void SiteCardView::drawColorDot(const Cairo::RefPtr<Cairo::Context>& context, int width,
                                int height) {
  // A colour that does not parse draws the secondary text colour.
  if (dotColor_) {
    context->set_source_rgb(dotColor_->red, dotColor_->green, dotColor_->blue);
  } else {
    const Gdk::RGBA color = colorDot_.get_style_context()->get_color();
    context->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), 0.55);
  }
  // The smaller side sets the radius, so the dot stays round in any area: 10 by 10 gives radius 5
  // around 5, 5, and 14 by 10 gives the same radius around 7, 5.
  context->arc(width / 2.0, height / 2.0, std::min(width, height) / 2.0, 0,
               2 * std::numbers::pi);
  context->fill();
}

// Reads back what the widgets hold, not `content_`. With 12 pages, 3 waiting and no other counts,
// the result is "12", "3".
std::vector<std::string> SiteCardView::countTexts() const {
  std::vector<std::string> texts;
  for (const auto& [box, label] :
       {std::pair{&pageCount_, &pageCountText_}, std::pair{&failedCount_, &failedCountText_},
        std::pair{&waitingCount_, &waitingCountText_},
        std::pair{&scheduledCount_, &scheduledCountText_}}) {
    // This is the box's own flag, as set by `showCount`; it does not depend on whether the card is
    // on screen.
    if (box->get_visible()) texts.push_back(label->get_text());
  }
  return texts;
}

bool SiteCardView::failedCountLooksRed() const {
  return failedCount_.has_css_class(MainWindowStyle::redTextClass);
}

bool SiteCardView::waitingCountLooksOrange() const {
  return waitingCount_.has_css_class(MainWindowStyle::orangeSymbolClass);
}

bool SiteCardView::looksKeyboardSelected() const {
  return has_css_class(MainWindowStyle::itemCardSelectedClass);
}

// Has to match the widgets given to `makeOpenTarget`; the command row is left out because its
// clicks belong to its buttons.
std::vector<Gtk::Widget*> SiteCardView::openTargets() {
  return {&thumbnailFrame_, &hostRow_, &title_, &countsRow_, &dateRow_};
}

}  // namespace kvn
