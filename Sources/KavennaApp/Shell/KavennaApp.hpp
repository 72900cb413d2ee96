#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <giomm/menu.h>
#include <gtkmm/application.h>
#include <gtkmm/messagedialog.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KVNPlatform/Tasks/ReleaseQueue.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Updates/DirectDistributionManager.hpp"
#include "KavennaApp/Recording/RecordVideoWindowController.hpp"

namespace kvn {

class BodyTextWindowController;
class CaptureSettingsStore;
class CaptureThumbnailService;
class ExportService;
class FileChooserExportPanels;
class LibraryViewModel;
class MainWindow;
class PopOutWindowController;
class ReadOnlyAlertPresenter;
class ReminderNotificationBridge;
class ScheduleRunner;
class SettingsWindowController;
class SiteDiffWindowController;
class SNSPreviewWindowController;
class WakeMonitor;
class StartupAlertPresenter;

// The application object. It is single-instance on the session bus: a second launch hands
// its request to the running copy and ends, so a plain second launch brings the running copy's
// main window to the front (made anew when it was closed), and a link of the URL scheme "kvn"
// given to a second launch (by a browser or another program, through the desktop entry's "%u")
// reaches the running copy's `open`. Only the copy that runs opens the library: the view model
// is made at start-up, which a launch that hands its request over never reaches. A copy that
// the bus cannot hand over (one without a session bus, or in another session) meets the
// running copy's library lock and is told so before it can write. It owns the services of the
// process (the settings store it is given, the capture settings read from it, the update
// check, the notification manager and the one library view model) and the controllers of its
// windows, and hands each window what it needs. It shows the main window "main", declares the
// menus and turns capture links into confirmed capture requests.
//
// The application keeps running when its last window closes (reminders go on); a later launch
// shows the main window again, and the Quit command ends the process. Main thread only.
class KavennaApp : public Gtk::Application {
 public:
  static constexpr const char* applicationID = "com.tavimoro.Kavenna";

  // The services the application is created with. The process entry gives the standard ones;
  // tests give doubles that stay inside the test.
  struct Services {
    // The settings store the application and its windows read and write; it must outlive the
    // application.
    UserDefaults& defaults;
    // The update check the main window's banner and the settings window show.
    std::unique_ptr<DirectDistributionManager> updates;
    // The reminder-notification setting the settings window shows.
    std::shared_ptr<NotificationManager> notifications;
    // What the browse-and-capture window's controller gives each new window and capture: its
    // egress, login coordinator, appearance hook, pipelines and sounds; empty for the standard
    // ones, except the sounds, which standard() sets to the desktop's sound theme.
    BrowseCaptureWindowController::Options captureWindow = {};

    // This build's update check on the standard feed address, a notification manager that
    // looks for the standard notification services, both on `defaults`, and the desktop's
    // sounds for the capture window.
    static Services standard(UserDefaults& defaults);
  };

  // The application with its standard flags (open handled, unique), plus `extraFlags`, owning
  // `services`; tests add NON_UNIQUE to run it inside the test program.
  static Glib::RefPtr<KavennaApp> create(
      Services services, Gio::Application::Flags extraFlags = Gio::Application::Flags::NONE);

  ~KavennaApp() override;

  // The services, made with the application and kept while it lives; the view model, made at
  // start-up (so only by the copy that runs, never by a launch that hands its request to it)
  // and kept until the application goes.
  UserDefaults& defaults() const { return defaults_; }
  DirectDistributionManager& updateManager() const { return *updates_; }
  NotificationManager& notificationManager() const { return *notifications_; }
  LibraryViewModel& viewModel() const { return *viewModel_; }
  // The cache and decoder of card thumbnails and favicons that every card uses; it outlives the
  // windows, and its workers are joined when the application is destroyed.
  CaptureThumbnailService& thumbnailService() const { return *thumbnails_; }
  // The queue the windows let go of large values on, off the main thread; closed at quit.
  ReleaseQueue& releaseQueue() const { return *releases_; }
  PopOutWindowController& popOutViewer() const { return *popOutViewer_; }

  // The controllers of the settings window and the browse-and-capture window, whose windows
  // are closed at the application's shutdown, made with the application; and the presenter of
  // the read-only alert, made at start-up with the view model.
  SettingsWindowController& settingsWindowController() const { return *settingsWindow_; }
  BrowseCaptureWindowController& captureWindowController() const { return *captureWindow_; }
  ReadOnlyAlertPresenter& readOnlyAlertPresenter() const { return *readOnlyAlert_; }
  // The presenter of the view model's start-up alerts and folder panels; made at start-up with
  // the view model.
  StartupAlertPresenter& startupAlertPresenter() const { return *startupAlerts_; }

  // The exports of the item detail, with the desktop's file panels; made at start-up with the
  // view model. Its running exports are stopped and joined at quit.
  ExportService& exportService() const { return *exports_; }
  FileChooserExportPanels& exportPanels() const { return *exportPanels_; }
  // The controller of the recording window, which the item detail's video control opens.
  RecordVideoWindowController& recordWindowController() const { return *recordWindow_; }
  // Opens the recording window for the generation of the loaded item `itemID`.
  void openRecording(const std::string& itemID, const std::string& generationPath,
                     const std::string& url);

  // The controller of the compare window, which the item detail opens for an item.
  CompareWindowController& compareWindowController() const { return *compareWindow_; }
  // Opens the compare window for the loaded item `itemID`, in `mode` when given; nothing for an
  // item not loaded.
  void openComparison(const std::string& itemID, std::optional<CompareMode> mode = std::nullopt);
  // The loaded item `itemID`, or null.
  LibraryItem loadedItem(const std::string& itemID) const;

  // The controller of the site difference window, which the site cards' "差分" opens; made at
  // start-up with the view model. Its rows' "比較" open the compare window on the difference
  // they ranked (openComparison in the difference mode).
  SiteDiffWindowController& siteDiffWindowController() const { return *siteDiffWindow_; }

  // The controller of the body-text window, which the item detail opens for the text extracted
  // from a page.
  BodyTextWindowController& bodyTextWindowController() const { return *bodyTextWindow_; }
  // The controller of the social-card preview window, which the item detail's Open Graph
  // section opens for an item.
  SNSPreviewWindowController& socialPreviewWindowController() const { return *socialPreviewWindow_; }
  // Opens the social-card preview of the loaded item `itemID` with its saved Open Graph image;
  // nothing for an item not loaded.
  void openSocialPreview(const std::string& itemID);

  // The main window, created and shown on the first activation or opened link; null before.
  MainWindow* mainWindow() const { return mainWindow_.get(); }

  // Creates the main window on first use and brings it to the front. A closed main window is
  // only hidden, and hiding takes a window off the application; showing it again puts it back,
  // so that its menu bar and shortcuts reach the application's actions again.
  MainWindow& showMainWindow();

  // Quit, as the menu's command and Ctrl+Q ask: while a note typed into the item detail is not
  // saved, the user is asked first (save, discard or cancel) over the library window.
  void quitAskingAboutUnsavedNotes();
  // The question about unsaved notes currently shown, null when none is; and whether the user's
  // quit went ahead. For tests.
  Gtk::MessageDialog* unsavedNoteQuestion() const { return noteQuestion_.get(); }
  bool quitWentAhead() const { return quitWentAhead_; }

  // The capture settings every capture is given, read from the application's settings store at
  // launch (or on first use before it) and following it from then on.
  CaptureSettingsStore& captureSettings();

  // The URL-opening action, for every URL the application is asked to open. A capture link
  // that the URL scheme's rule accepts is put before the user with its whole target URL; only
  // when the user agrees does it go on to the confirmed-capture road, which opens the
  // browse-and-capture window (and so authorises an internal host). Links arriving while a
  // confirmation is shown wait their turn, at most `maximumWaitingCaptureLinks` of them. A
  // refused link, and one that finds the queue full, is logged in the log's private form and
  // otherwise ignored.
  void openURL(std::string_view url);

  // Each waiting link is one more question the user answers in turn; a queue longer than this
  // is another program flooding the URL scheme rather than a person's clicks, so later links
  // are refused until the user has worked through it.
  static constexpr std::size_t maximumWaitingCaptureLinks = 16;

  // The confirmation currently shown for a capture link, null when none is; and the link
  // targets still waiting after it. For tests.
  Gtk::MessageDialog* captureLinkConfirmation() const { return confirmation_.get(); }
  const std::deque<std::string>& waitingCaptureLinks() const { return waitingCaptureLinks_; }
  // The pages of local hosts taken from the capture-waiting list that wait for the same
  // question, asked before the waiting links and held to the same limit. For tests.
  const std::deque<std::string>& waitingLocalPages() const { return waitingLocalPages_; }

  // The start-up notice of a settings file that did not load: why, and where the file was kept
  // or that nothing will be saved; none when the file loaded or was absent.
  static std::optional<std::string> settingsFileProblemMessage(const UserDefaults& defaults);
  // The alert that shows it, at most once per process; null until shown. For tests.
  Gtk::MessageDialog* settingsFileAlert() const { return settingsFileAlert_.get(); }

  // The menu bar: the application menu, "編集", "取り込み" and "アイテム", with the actions
  // they name ("app.…") and their help texts in the attribute "tooltip".
  static Glib::RefPtr<Gio::Menu> makeMenuBar();

  // Each action of the menus with its keyboard shortcuts.
  struct Shortcut {
    const char* action;
    std::vector<Glib::ustring> accelerators;
  };
  static const std::vector<Shortcut>& shortcuts();

 protected:
  KavennaApp(Services services, Gio::Application::Flags flags);

  void on_startup() override;
  void on_activate() override;
  void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
  void on_shutdown() override;

 private:
  // Opens the library: the view model and what presents its announcements.
  void makeLibraryViewModel();
  void addActions();
  // The quick preview and the deletion of the selection are on only while there is a selection
  // for them to act on.
  void updateSelectionActions();
  void launchStep();
  void runStartupAlerts();
  // Starts the reminder runner, the reminder notifications and the launcher badge; the view
  // model calls it once the library is held and loaded.
  void startBackgroundServices();
  void presentSettingsFileProblemIfNeeded();
  // Puts a local page of the capture-waiting list before the user, as a capture link is.
  void confirmLocalWaitingPage(const std::string& target);
  void confirmNextCaptureLink();
  // Runs `proceed` at once when no note typed into the item detail waits to be saved; else asks
  // the user over the library window first and runs it after a save or a discard.
  void askAboutUnsavedNotes(bool quitting, std::function<void()> proceed);
  void finishCaptureLinkConfirmation(const std::string& target, bool fromWaitingList,
                                     bool confirmed);

  UserDefaults& defaults_;
  // The one worker that lets go of page images' pixels and of stopped video writers for every
  // window; made first, so it goes last, and closed at quit once the windows are gone, which
  // runs what they handed over and joins it.
  std::shared_ptr<ReleaseQueue> releases_ = std::make_shared<ReleaseQueue>();
  // The item detail's services as this application backs them, the compare and social-card
  // preview windows included.
  ItemDetailServices itemDetailServices();

  std::unique_ptr<DirectDistributionManager> updates_;
  std::shared_ptr<NotificationManager> notifications_;
  std::unique_ptr<CaptureThumbnailService> thumbnails_;
  std::unique_ptr<CaptureSettingsStore> captureSettings_;
  std::unique_ptr<LibraryViewModel> viewModel_;
  std::unique_ptr<FileChooserExportPanels> exportPanels_;
  // Declared after the view model and the panels it reports to and asks with, so it goes first.
  std::unique_ptr<ExportService> exports_;
  std::unique_ptr<ReadOnlyAlertPresenter> readOnlyAlert_;
  std::unique_ptr<StartupAlertPresenter> startupAlerts_;
  bool startupAlertsAsked_ = false;
  // Made before the capture window's controller, from the same egress, login coordinator,
  // appearance hook and sounds.
  std::unique_ptr<RecordVideoWindowController> recordWindow_;
  std::unique_ptr<BrowseCaptureWindowController> captureWindow_;
  // The pop-out image viewer of the item detail's thumbnails and the grid's quick look.
  std::unique_ptr<PopOutWindowController> popOutViewer_;
  std::unique_ptr<SettingsWindowController> settingsWindow_;
  std::unique_ptr<CompareWindowController> compareWindow_ =
      std::make_unique<CompareWindowController>(releases_);
  std::unique_ptr<SiteDiffWindowController> siteDiffWindow_;
  std::unique_ptr<BodyTextWindowController> bodyTextWindow_;
  std::unique_ptr<SNSPreviewWindowController> socialPreviewWindow_;
  std::unique_ptr<MainWindow> mainWindow_;
  // The turn that makes the settings window ahead of its first showing.
  sigc::connection settingsWindowAhead_;
  std::unique_ptr<Gtk::MessageDialog> confirmation_;
  std::unique_ptr<Gtk::MessageDialog> settingsFileAlert_;
  std::unique_ptr<Gtk::MessageDialog> noteQuestion_;
  // The library window's close was asked about and may go on.
  bool closeAnswered_ = false;
  bool quitWentAhead_ = false;
  bool settingsFileProblemShown_ = false;
  std::deque<std::string> waitingCaptureLinks_;
  std::deque<std::string> waitingLocalPages_;
  // The termination-signal handlers of the running copy, removed at shutdown.
  std::vector<guint> signalSources_;
  // The background services of a held library, made by startBackgroundServices: the reminder
  // notifications and the launcher badge, the reminder runner and the wake source that prompts
  // it. Declared after the view model, so they go before it.
  std::unique_ptr<ReminderNotificationBridge> reminderNotifications_;
  std::unique_ptr<ScheduleRunner> scheduleRunner_;
  std::unique_ptr<WakeMonitor> wakeMonitor_;
};

}  // namespace kvn
