#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/paned.h>
#include <gtkmm/separator.h>
#include <sigc++/connection.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CaptureBar.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"
#include "KavennaApp/MainWindow/DetailPlaceholder.hpp"
#include "KavennaApp/MainWindow/CardImageSource.hpp"
#include "KavennaApp/MainWindow/LibraryCommandSignals.hpp"
#include "KavennaApp/MainWindow/LibraryPane.hpp"
#include "KavennaApp/MainWindow/LibrarySearchBar.hpp"
#include "KavennaApp/MainWindow/LibrarySidebar.hpp"
#include "KavennaApp/MainWindow/MainWindowKeyHandler.hpp"
#include "KavennaApp/MainWindow/MessageBanners.hpp"
#include "KavennaApp/MainWindow/OnboardingHint.hpp"
#include "KavennaApp/MainWindow/URLDropTarget.hpp"
#include "KavennaApp/MainWindow/GIFExportProgressSheet.hpp"
#include "KavennaApp/Schedules/SelectionScheduleSheet.hpp"
#include "KavennaApp/Schedules/SiteRegistrationSheet.hpp"
#include "KavennaApp/Schedules/SiteScheduleSheet.hpp"

namespace kvn {

// The root view of the library window. From top to bottom: the capture bar, the one-time hint,
// the search bar and the message banners, then a divider and three columns side by side (the
// sidebar, the library pane and the detail pane) that the user can resize within their limits.
//
// It holds the window-level state its parts share (the sheets shown, the search field's focus)
// and presents the questions the view model raises: the delete confirmation while items await
// deletion and the alert about widths a capture left out. The library's own state lives in the
// view model; the root view reads it and calls its operations, and every part redraws once per
// main-loop turn after the view model's changes. Main thread only.
class ContentView : public Gtk::Box {
 public:
  // What the root view is made with. The view model and the settings store must outlive it.
  struct Services {
    LibraryViewModel& viewModel;
    // The settings the view keeps: the hint's dismissal and the sidebar's open tag section; the
    // capture widths are read from it when the incomplete-width alert is shown.
    UserDefaults& defaults;
    // Opens the browse-and-capture window with no page.
    std::function<void()> openCaptureWindow;
    // Opens the settings window.
    std::function<void()> openSettings;
    // Where the item cards get their pictures; none shows placeholders.
    CardImageSource cardImages = {};
    // Whether this is the very first launch (the empty library then offers to adopt an earlier
    // one); false when not given.
    std::function<bool()> isTrueFirstLaunch = {};
    // What the item detail pane needs besides the view model; empty functions leave the parts
    // that need them out.
    ItemDetailServices itemDetail = {};
  };

  explicit ContentView(Services services);
  ~ContentView() override;

  // The title of the delete confirmation for the ids awaiting deletion (none counts as empty):
  // for one id of a loaded item, that item's title (its first 60 characters and "…" when
  // longer) in "「%@」を削除しますか？"; for two or more, the count; otherwise the plain question.
  static std::string deleteConfirmTitle(const std::optional<std::vector<std::string>>& ids,
                                        const std::vector<LibraryItem>& items);
  // The longest item title the confirmation quotes whole, in user-perceived characters.
  static constexpr std::size_t deleteTitleMaximumCharacters = 60;

  // After a submitted search, so the keys work on the results at once: in the item grid the
  // first displayed item is selected when none is; in the site overview the first listed card
  // becomes the keyboard-highlighted one (none when no card is listed).
  void focusFirstVisibleResult();

  // The commands the window's views ask the view model for; the application connects them.
  LibraryCommandSignals& commands() { return commands_; }

  // Replaces where the item cards get their pictures.
  void setCardImages(const CardImageSource& images) { gridPane_.setCardImages(images); }

  // The number of card columns of the item grid and of the site overview as last laid out, for
  // moves by a row.
  int gridColumns() const { return gridPane_.itemGrid().gridColumns(); }
  int siteGridColumns() const { return gridPane_.siteOverview().siteGridColumns(); }
  // The site card highlighted by the keyboard.
  const std::optional<std::string>& keyboardSelectedSiteDomain() const {
    return gridPane_.siteOverview().keyboardSelectedSiteDomain();
  }

  // Shows the bulk registration sheet, and the reminder sheet of one site.
  void presentSiteRegistration();
  void presentSiteSchedule(const std::string& domain);

  // ---- Accessors for tests and the screenshot tour ----
  CaptureBar& captureBar() { return captureBar_; }
  OnboardingHint& onboardingHint() { return onboardingHint_; }
  LibrarySearchBar& searchBar() { return searchBar_; }
  MessageBanners& banners() { return banners_; }
  LibrarySidebar& sidebar() { return sidebar_; }
  // The middle column: the item grid or the site overview.
  LibraryPane& gridPane() { return gridPane_; }
  DetailPlaceholder& detailPane() { return detailPane_; }
  // The drop of a URL from a browser, which asks for the browse-and-capture window on it.
  URLDropTarget& urlDrop() { return urlDrop_; }
  // The window's keyboard handling.
  MainWindowKeyHandler& keyHandler() { return keyHandler_; }
  // The split between the sidebar and the rest, and between the library and detail panes.
  Gtk::Paned& sidebarSplit() { return sidebarSplit_; }
  Gtk::Paned& detailSplit() { return detailSplit_; }
  // The questions and sheets while they are shown; null otherwise.
  Gtk::MessageDialog* deleteConfirmation() const { return deleteConfirmation_.get(); }
  // The second question, asked when the Trash refused items: delete them for good?
  Gtk::MessageDialog* permanentDeleteConfirmation() const {
    return permanentDeleteConfirmation_.get();
  }
  Gtk::MessageDialog* incompleteWidthAlert() const { return incompleteWidthAlert_.get(); }
  SiteRegistrationSheet* siteRegistrationSheet() const { return siteRegistration_.get(); }
  SiteScheduleSheet* siteScheduleSheet() const { return siteSchedule_.get(); }
  SelectionScheduleSheet* bulkScheduleSheet() const { return bulkSchedule_.get(); }
  // The progress sheet of the GIF export the view model shows.
  GIFExportProgressSheet* gifExportSheet() const { return gifExportSheet_.get(); }
  // The domain whose reminder sheet is shown.
  const std::optional<std::string>& siteScheduleTarget() const { return siteScheduleTarget_; }

  // The response of the incomplete-width alert that opens the settings window.
  static constexpr int openSettingsResponse = 1;

 private:
  void buildColumns();
  void placeDetailSplit();
  void refresh();
  void connectCommands();
  void presentDeleteConfirmation();
  void finishDeleteConfirmation(bool confirmed);
  void presentPermanentDeleteConfirmation();
  void finishPermanentDeleteConfirmation(bool confirmed);
  void presentBulkSchedule();
  void presentIncompleteWidthAlert();
  void finishIncompleteWidthAlert(int response);
  void presentGIFExportProgress();
  void onSearchSubmitted();
  Gtk::Window* parentWindow();

  Services services_;
  LibraryCommandSignals commands_;
  CaptureBar captureBar_;
  OnboardingHint onboardingHint_;
  LibrarySearchBar searchBar_;
  MessageBanners banners_;
  Gtk::Separator divider_;
  Gtk::Paned sidebarSplit_;
  Gtk::Paned detailSplit_;
  LibrarySidebar sidebar_;
  LibraryPane gridPane_;
  DetailPlaceholder detailPane_;
  URLDropTarget urlDrop_;
  MainWindowKeyHandler keyHandler_;
  // The width and position of the library/detail split as last placed here, and whether the
  // user has moved its divider since.
  int placedSplitWidth_ = -1;
  int placedSplitPosition_ = -1;
  bool placingDetailSplit_ = false;
  bool userPlacedDetailSplit_ = false;

  std::unique_ptr<Gtk::MessageDialog> deleteConfirmation_;
  std::unique_ptr<Gtk::MessageDialog> permanentDeleteConfirmation_;
  std::unique_ptr<SelectionScheduleSheet> bulkSchedule_;
  std::unique_ptr<Gtk::MessageDialog> incompleteWidthAlert_;
  std::optional<IncompleteWidthCaptureAlert> shownIncompleteWidthAlert_;
  std::unique_ptr<SiteRegistrationSheet> siteRegistration_;
  std::optional<std::string> siteScheduleTarget_;
  std::unique_ptr<SiteScheduleSheet> siteSchedule_;
  std::unique_ptr<GIFExportProgressSheet> gifExportSheet_;

  // The find command asked for the search field since the last refresh.
  bool searchFocusRequested_ = false;
  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
  sigc::connection searchFocusTokenChanged_;
  // The turn that chooses the first result of a submitted search.
  sigc::connection firstResult_;
};

}  // namespace kvn
