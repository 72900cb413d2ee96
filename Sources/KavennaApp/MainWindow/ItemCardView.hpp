#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <sigc++/connection.h>

#include "KavennaApp/MainWindow/CardImageLoad.hpp"
#include "KavennaApp/MainWindow/CardImageSource.hpp"
#include "KavennaApp/MainWindow/GridItemActivationModifier.hpp"
#include "KavennaApp/MainWindow/ItemCardContent.hpp"
#include "KavennaApp/MainWindow/ItemGridEntry.hpp"
#include "KavennaApp/Widgets/CoverPicture.hpp"

namespace kvn {

// The card of one item in the item grid. From top to bottom: the top of the page's latest
// capture (or a placeholder saying why there is none), the title row (domain colour, reminder
// state, favicon, title), the facts (status badges, date, image size, number of generations),
// the capture button with, for a failed item, a menu to delete it, and up to three tags.
// Selected, it is drawn on the selection colour with an accent outline; just captured, it
// carries "保存完了"; in selection mode, a check mark.
//
// The grid makes a few cards and binds each to the entry of whatever item scrolls into view,
// so one card shows many items in turn. The card holds no selection logic: the grid hands it
// the three actions. Main thread only.
class ItemCardView : public Gtk::Overlay {
 public:
  // What the card's clicks and buttons ask the grid for, with the bound item's content.
  struct Actions {
    std::function<void(const ItemCardContent&, GridItemActivationModifier::Activation)> activated;
    std::function<void(const ItemCardContent&)> confirmCapture;
    std::function<void(const ItemCardContent&)> requestDelete;
    // Called as the card goes away, so whoever keeps track of the cards can forget it.
    std::function<void(ItemCardView&)> destroyed;
  };

  // The width below which the grid lays out no card.
  static constexpr int minimumWidth = 220;
  static constexpr int thumbnailHeight = 150;
  static constexpr int faviconSize = 14;

  // `images` must outlive the card; the grid keeps it.
  ItemCardView(const CardImageSource& images, Actions actions);
  ~ItemCardView() override;

  // Shows the entry and follows its changes until `unbind`. Bound with `shows` false, the card
  // keeps what it showed until the entry announces a change: the grid fills the cards off
  // screen a few a frame.
  void bind(const Glib::RefPtr<ItemGridEntry>& entry, bool shows = true);
  // Lets go of the entry and of both pictures; late answers for them are ignored.
  void unbind();
  // Asks for both pictures again, as when the card came on screen.
  void reloadImages();

  // ---- Accessors for tests and the screenshot tour ----

  const Glib::RefPtr<ItemGridEntry>& entry() const { return entry_; }
  GridItemActivationModifier& activation() { return activation_; }
  const Glib::RefPtr<Gdk::Texture>& thumbnailTexture() const { return picture_.texture(); }
  Glib::RefPtr<const Gdk::Paintable> faviconPaintable() const;
  bool showsThumbnailPlaceholder() const { return thumbnailPlaceholder_.get_visible(); }
  Gtk::Label& placeholderLabel() { return placeholderText_; }
  Gtk::Label& titleLabel() { return title_; }
  bool showsColorDot() const { return colorDot_.get_visible(); }
  bool showsReminderIcon() const { return reminderIcon_.get_visible(); }
  // The texts of the badges, of the tag chips and the "+N" (empty when hidden) as shown.
  std::vector<std::string> badgeTexts() const;
  std::vector<std::string> tagChipTexts() const;
  std::string moreTagsText() const;
  Gtk::Label& dateLabel() { return date_; }
  Gtk::Label& sizeLabel() { return size_; }
  Gtk::Label& generationCountLabel() { return generationCount_; }
  bool showsActions() const { return actionsRow_.get_visible(); }
  Gtk::Button& captureButton() { return captureButton_; }
  Gtk::Label& captureLabel() { return captureLabel_; }
  Gtk::MenuButton& deleteMenuButton() { return deleteMenu_; }
  bool showsTags() const { return tagsRow_.get_visible(); }
  bool looksSelected() const;
  bool showsCheckMark() const { return checkMark_.get_visible(); }
  bool checkMarkChecked() const;
  bool showsSavedBadge() const { return savedBadge_.get_visible(); }
  // Runs the delete entry of the menu.
  void chooseDelete();

 private:
  void buildThumbnail();
  void buildTitleRow();
  void buildFactsRow();
  void buildActionsRow();
  void buildOverlays();
  void show();
  void showContent(const ItemCardContent& content);
  void showState(const ItemCardState& state);
  void loadThumbnail(const ItemCardContent& content);
  void loadFavicon(const ItemCardContent& content);
  void dropImages();
  void drawColorDot(const Cairo::RefPtr<Cairo::Context>& context, int width, int height);

  const CardImageSource& images_;
  Actions actions_;
  Glib::RefPtr<ItemGridEntry> entry_;
  sigc::connection entryChanged_;

  Gtk::Box card_;
  Gtk::Box thumbnailFrame_;
  CoverPicture picture_;
  Gtk::Box thumbnailPlaceholder_;
  Gtk::Image placeholderSymbol_;
  Gtk::Label placeholderText_;
  Gtk::Box titleRow_;
  Gtk::DrawingArea colorDot_;
  Gtk::Image reminderIcon_;
  Gtk::Image favicon_;
  Gtk::Label title_;
  // The status badges, in a line of their own so that a long failure reason is never cut.
  Gtk::Box badgesRow_;
  Gtk::Box factsRow_;
  std::vector<Gtk::Label*> badges_;
  Gtk::Label date_;
  Gtk::Label size_;
  Gtk::Box generations_;
  Gtk::Label generationCount_;
  Gtk::Box actionsRow_;
  Gtk::Button captureButton_;
  Gtk::Label captureLabel_;
  Gtk::MenuButton deleteMenu_;
  Glib::RefPtr<Gio::SimpleActionGroup> cardActions_;
  Gtk::Box tagsRow_;
  std::vector<Gtk::Label*> tagChips_;
  Gtk::Label moreTags_;
  Gtk::Box checkMark_;
  Gtk::Image checkSymbol_;
  Gtk::Box savedBadge_;

  std::optional<HexColor> dotColor_;
  // The two pictures as asked for; an answer for a picture no longer waited for is dropped.
  CardImageLoad thumbnailLoad_;
  CardImageLoad faviconLoad_;

  GridItemActivationModifier activation_;
};

}  // namespace kvn
