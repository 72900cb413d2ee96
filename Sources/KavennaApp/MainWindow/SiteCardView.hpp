#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popovermenu.h>
#include <sigc++/connection.h>

#include "KavennaApp/MainWindow/CardImageLoad.hpp"
#include "KavennaApp/MainWindow/CardImageSource.hpp"
#include "KavennaApp/MainWindow/SiteCardContent.hpp"
#include "KavennaApp/MainWindow/SiteGridEntry.hpp"
#include "KavennaApp/Widgets/CoverPicture.hpp"

namespace kvn {

// The card of one site in the site overview. From top to bottom: the top of the representative
// page's picture, the host row (colour dot, favicon, the domain in bold), the representative
// page's title, the command row in the accent colour (reminder, differences, a copy menu), the
// counts (pages; failed pages in red, waiting pages in orange, pages with a reminder) and the
// date of the site's newest capture. A click on any row but the command row opens the site; the
// commands also stand in the card's context menu. Highlighted by the keyboard, the card is drawn
// on the selection colour with an accent outline.
//
// The grid makes a few cards and binds each to the site that scrolls into view. The card holds
// no logic beyond presentation: the overview hands it one action per command. Main thread only.
class SiteCardView : public Gtk::Box {
 public:
  // What the card's clicks and commands ask the overview for, with the bound site's domain.
  struct Actions {
    std::function<void(const std::string&)> open;
    std::function<void(const std::string&)> schedule;
    std::function<void(const std::string&)> showDifferences;
    std::function<void(const std::string&)> copyURLs;
    std::function<void(const std::string&)> copyTitles;
    // Called as the card goes away, so whoever keeps track of the cards can forget it.
    std::function<void(SiteCardView&)> destroyed;
  };
  // What the card shows of a site, worked out by the overview when a site is bound.
  using ContentMaker = std::function<SiteCardContent(const SiteGroup&)>;

  // The least width of a card; the grid lays out as many columns of it as fit.
  static constexpr int minimumWidth = 260;
  static constexpr int thumbnailHeight = 150;
  static constexpr int faviconSize = 14;

  // `images` must outlive the card; the overview keeps it.
  SiteCardView(const CardImageSource& images, ContentMaker makeContent, Actions actions);
  ~SiteCardView() override;

  // Shows the entry and follows its changes until `unbind`.
  void bind(const Glib::RefPtr<SiteGridEntry>& entry);
  // Lets go of the entry and of both pictures; late answers for them are ignored.
  void unbind();
  // Asks for both pictures again, as when the card came on screen.
  void reloadImages();

  // ---- Accessors for tests and the screenshot tour ----

  const Glib::RefPtr<SiteGridEntry>& entry() const { return entry_; }
  // What the card shows now; empty while it is not bound.
  const SiteCardContent& content() const { return content_; }
  const Glib::RefPtr<Gdk::Texture>& thumbnailTexture() const { return picture_.texture(); }
  bool showsThumbnailPlaceholder() const { return thumbnailPlaceholder_.get_visible(); }
  bool showsFavicon() const { return favicon_.get_visible(); }
  Gtk::Label& domainLabel() { return domain_; }
  Gtk::Label& titleLabel() { return title_; }
  Gtk::Label& dateLabel() { return date_; }
  // The counts shown, in order: pages, then failed, waiting and scheduled when shown.
  std::vector<std::string> countTexts() const;
  // Whether the failed count is drawn in red and the waiting count in orange.
  bool failedCountLooksRed() const;
  bool waitingCountLooksOrange() const;
  bool looksKeyboardSelected() const;
  Gtk::Button& scheduleButton() { return scheduleButton_; }
  Gtk::Button& differencesButton() { return differencesButton_; }
  Gtk::MenuButton& copyMenuButton() { return copyMenu_; }
  // The widgets a click on which opens the site, top to bottom.
  std::vector<Gtk::Widget*> openTargets();
  // Runs a named command as its menu entry would: "schedule", "differences", "copy-urls" or
  // "copy-titles".
  void runCommand(const std::string& name);

 private:
  void buildThumbnail();
  void buildHostRow();
  void buildCommandRow();
  void buildCountsRow();
  void buildDateRow();
  void buildContextMenu();
  void showContextMenu(double x, double y);
  void makeOpenTarget(Gtk::Widget& widget);
  void show();
  void loadThumbnail(const SiteCardContent& content);
  void loadFavicon(const SiteCardContent& content);
  void dropImages();
  void drawColorDot(const Cairo::RefPtr<Cairo::Context>& context, int width, int height);
  void run(const std::function<void(const std::string&)>& action);

  const CardImageSource& images_;
  ContentMaker makeContent_;
  Actions actions_;
  SiteCardContent content_;
  Glib::RefPtr<SiteGridEntry> entry_;
  sigc::connection entryChanged_;

  Gtk::Box thumbnailFrame_;
  CoverPicture picture_;
  Gtk::Box thumbnailPlaceholder_;
  Gtk::Box hostRow_;
  Gtk::DrawingArea colorDot_;
  Gtk::Image favicon_;
  Gtk::Label domain_;
  Gtk::Label title_;
  Gtk::Box commandRow_;
  Gtk::Button scheduleButton_;
  Gtk::Button differencesButton_;
  Gtk::MenuButton copyMenu_;
  Gtk::Box countsRow_;
  Gtk::Box pageCount_;
  Gtk::Label pageCountText_;
  Gtk::Box failedCount_;
  Gtk::Label failedCountText_;
  Gtk::Box waitingCount_;
  Gtk::Label waitingCountText_;
  Gtk::Box scheduledCount_;
  Gtk::Label scheduledCountText_;
  Gtk::Box dateRow_;
  Gtk::Label date_;
  Glib::RefPtr<Gio::SimpleActionGroup> cardActions_;
  std::unique_ptr<Gtk::PopoverMenu> contextMenu_;

  std::optional<HexColor> dotColor_;
  // The two pictures as asked for; an answer for a picture no longer waited for is dropped.
  CardImageLoad thumbnailLoad_;
  CardImageLoad faviconLoad_;
};

}  // namespace kvn
