#include "KavennaApp/Shell/KavennaApp.hpp"

#include <csignal>
#include <utility>

#include <fmt/format.h>
#include <glib-unix.h>
#include <giomm/simpleaction.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "KVNCaptureKit/Fetch/LocalAddressRule.hpp"
#include "KVNCore/URL/CaptureURLSchemePolicy.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Session/WakeMonitor.hpp"
#include "KVNPlatform/WebKit/WebKitLimitedWebContext.hpp"
#include "KavennaApp/Services/AppLog.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Services/CaptureSettingsStore.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/FrameMemory.hpp"
#include "KavennaApp/Compare/CompareStyle.hpp"
#include "KavennaApp/BrowseWindow/BrowseWindowStyle.hpp"
#include "KavennaApp/Recording/RecordingStyle.hpp"
#include "KavennaApp/Schedules/SchedulesStyle.hpp"
#include "KavennaApp/Settings/SettingsStyle.hpp"
#include "KavennaApp/SocialCards/SNSPreviewStyle.hpp"
#include "KavennaApp/BodyText/BodyTextWindowController.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KavennaApp/Exports/ExportService.hpp"
#include "KavennaApp/Exports/ExportStartFolder.hpp"
#include "KavennaApp/Exports/FileChooserExportPanels.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Library/ScheduleRunner.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/Shell/ReadOnlyAlertPresenter.hpp"
#include "KavennaApp/Shell/ReminderNotificationBridge.hpp"
#include "KavennaApp/Shell/StartupAlertPresenter.hpp"
#include "KavennaApp/Shell/ItemDetailServicesBacking.hpp"
#include "KavennaApp/Viewer/PopOutImageWindow.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"
#include "KavennaApp/Shell/ThumbnailCardImages.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffWindowController.hpp"
#include "KavennaApp/SocialCards/SNSPreviewWindowController.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"
#include "KavennaApp/ItemDetail/UnsavedNoteQuestion.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"
#include "KavennaApp/Widgets/WindowFocusGuard.hpp"

// The application's built-in resources (its icon), generated from data/ at build time.
extern "C" void kvn_app_register_resource(void);

namespace kvn {

namespace {

// How long after the library window first shows the settings window is made ahead, in
// milliseconds: past the start-up's own work.
constexpr unsigned settingsWindowAheadDelay = 3000;

// The link's target is shown in full however long it is; past this height it scrolls, so an
// address of thousands of characters cannot push the dialog's buttons off the screen.
constexpr int maxTargetHeight = 240;
// Wide enough for most page addresses on one or two lines.
constexpr int targetWidthChars = 56;
// The toolkit theme's looks for the choice a dialog suggests and for a risky one.
constexpr const char* suggestedActionClass = "suggested-action";
constexpr const char* destructiveActionClass = "destructive-action";

Glib::RefPtr<Gio::MenuItem> menuItem(const char* title, const char* action,
                                     const char* helpText = nullptr) {
  auto item = Gio::MenuItem::create(KVNLocalization::text(title), action);
  if (helpText) {
    item->set_attribute_value(
        "tooltip", Glib::Variant<Glib::ustring>::create(KVNLocalization::text(helpText)));
  }
  return item;
}

Glib::RefPtr<Gio::Menu> section(std::initializer_list<Glib::RefPtr<Gio::MenuItem>> items) {
  auto menu = Gio::Menu::create();
  for (const auto& item : items) menu->append_item(item);
  return menu;
}

}  // namespace

KavennaApp::Services KavennaApp::Services::standard(UserDefaults& defaults) {
  BrowseCaptureWindowController::Options captureWindow;
  captureWindow.sounds = makeFreedesktopSoundPlayer({
      .glass = KVNLocalization::text("取り込みが完了しました"),
      .basso = KVNLocalization::text("操作を完了できませんでした"),
  });
  return Services{
      .defaults = defaults,
      .updates = std::make_unique<DirectDistributionManager>(
          defaults, DirectDistributionManager::BundleInfo::main()),
      .notifications = NotificationManager::create(defaults),
      .captureWindow = std::move(captureWindow),
  };
}

KavennaApp::KavennaApp(Services services, Gio::Application::Flags flags)
    : Gtk::Application(applicationID, flags),
      defaults_(services.defaults),
      updates_(std::move(services.updates)),
      notifications_(std::move(services.notifications)),
      thumbnails_(std::make_unique<CaptureThumbnailService>()),
      recordWindow_(std::make_unique<RecordVideoWindowController>(RecordVideoWindowController::Services{
          .defaults = services.defaults,
          .sounds = services.captureWindow.sounds,
          .egress = services.captureWindow.egress,
          .coordinator = services.captureWindow.coordinator,
          .applyPageAppearance = services.captureWindow.applyPageAppearance,
          .recorder = {.releases = releases_},
      })),
      captureWindow_(std::make_unique<BrowseCaptureWindowController>(
          defaults_, std::move(services.captureWindow))),
      popOutViewer_(std::make_unique<PopOutWindowController>(releases_)),
      settingsWindow_(
          std::make_unique<SettingsWindowController>(defaults_, *updates_, notifications_)),
      bodyTextWindow_(std::make_unique<BodyTextWindowController>(
          BodyTextWindowController::Services{.application = this})),
      socialPreviewWindow_(std::make_unique<SNSPreviewWindowController>(this)) {
  settingsWindow_->setLibraryLocationChangedHandler(
      [this](const std::string& message) { viewModel_->enterReadOnlyMode(message); });
  settingsWindow_->setMissingDefaultLibraryHandler(
      [this] { return viewModel_ && viewModel_->makeNewLibraryInMissingDefaultFolder(); });
}

void KavennaApp::makeLibraryViewModel() {
  viewModel_ = std::make_unique<LibraryViewModel>(LibraryViewModel::Services{
      .defaults = defaults_,
      .startBackgroundServices = [this] { startBackgroundServices(); },
      .terminate = [this] { quit(); },
  });
  exportPanels_ = std::make_unique<FileChooserExportPanels>(
      [this]() -> Gtk::Window* { return mainWindow_.get(); });
  exports_ = std::make_unique<ExportService>(ExportService::Services{
      .viewModel = *viewModel_,
      .panels = *exportPanels_,
      .captureWidths = [this] { return AppSettings::captureWidths(defaults_); },
      .willWriteInto =
          [this](const std::filesystem::path& folder) {
            AppSettings::rememberExportFolder(folder, defaults_);
          },
      .lastFolder =
          [this](ExportKind kind) { return ExportStartFolder::remembered(kind, defaults_); },
      .rememberFolder =
          [this](ExportKind kind, const std::filesystem::path& folder) {
            ExportStartFolder::remember(kind, folder, defaults_);
          },
  });
  readOnlyAlert_ = std::make_unique<ReadOnlyAlertPresenter>(*viewModel_);
  startupAlerts_ = std::make_unique<StartupAlertPresenter>(
      *viewModel_, [this]() -> Gtk::Window* { return mainWindow_.get(); });
  // The view model announces capture requests; the browse-and-capture window answers them.
  viewModel_->signalCaptureRequested().connect(
      [this](const std::string& url, const std::optional<std::string>& message) {
        captureWindow_->open(*viewModel_, url, message);
      });
  viewModel_->signalLocalWaitingCaptureRequested().connect(
      [this](const std::string& url) { confirmLocalWaitingPage(url); });
  // The quick look of the selected item opens the pop-out viewer.
  viewModel_->signalPreviewRequested().connect(
      [this](const std::string& title, const std::vector<PreviewSource>& sources,
             std::optional<std::size_t> initialIndex) {
        popOutViewer_->open(title, sources,
                            initialIndex ? std::optional<std::int64_t>(
                                               static_cast<std::int64_t>(*initialIndex))
                                         : std::nullopt);
      });
  siteDiffWindow_ = std::make_unique<SiteDiffWindowController>(SiteDiffWindowController::Services{
      .viewModel = *viewModel_,
      .application = this,
      .openComparison =
          [this](const std::string& itemID) { openComparison(itemID, CompareMode::difference); },
  });
}

KavennaApp::~KavennaApp() = default;

Glib::RefPtr<KavennaApp> KavennaApp::create(Services services,
                                            Gio::Application::Flags extraFlags) {
  return Glib::make_refptr_for_instance<KavennaApp>(
      new KavennaApp(std::move(services), Gio::Application::Flags::HANDLES_OPEN | extraFlags));
}

void KavennaApp::on_startup() {
  static const bool resourcesRegistered = (kvn_app_register_resource(), true);
  (void)resourcesRegistered;
  Gtk::Application::on_startup();
  AppTheme::install();
  // Style sheets go on the display before the first window shows; one added later restyles
  // every widget of the open windows at once.
  BodyTextWindowController::installStyle();
  SiteDiffWindowController::installStyle();
  CompareStyle::install();
  PopOutImageWindow::installStyle();
  BrowseWindowStyle::install();
  SchedulesStyle::install();
  SettingsStyle::install();
  RecordingStyle::install();
  SNSPreviewStyle::install();
  Gtk::Window::set_default_icon_name(applicationID);
  // Every window's frames write memory kept in place from one frame to the next.
  signal_window_added().connect([](Gtk::Window* window) { keepFrameMemoryInPlace(*window); });
  // Every window keeps its keyboard focus where its own keys reach it, those not added to the
  // application (the comparison, recording and capture windows, dialogs) as well.
  WindowFocusGuard::installOnEveryWindow();
  // The memory limit of web pages is set before any window makes a web view or a network
  // session, so that the network process, too, starts with it.
  WebKitLimitedWebContext::get();
  // Start-up runs only in the copy that stays; a launch that hands its request to a running
  // copy never opens the library, so it never reads, creates or locks anything in it.
  makeLibraryViewModel();
  addActions();
  set_menubar(makeMenuBar());

  // Reminders keep running with no window open, as long as the process lives; only Quit, the
  // session's end or a termination signal ends it.
  hold();
  const auto quitOnSignal = +[](gpointer application) -> gboolean {
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_CONTINUE;
  };
  signalSources_ = {g_unix_signal_add(SIGTERM, quitOnSignal, gobj()),
                    g_unix_signal_add(SIGINT, quitOnSignal, gobj())};

  // A second launch with links hands them over before this; every other launch starts up.
  Glib::signal_idle().connect_once([this] { launchStep(); }, Glib::PRIORITY_DEFAULT);
}

void KavennaApp::on_shutdown() {
  // The lock file goes at quit; after a crash the kernel drops the lock and the next start
  // takes the record over.
  viewModel_->releaseLibraryLock();
  // A running export stops at its next check and is waited for; its file is left as it was.
  exportPanels_->close();
  exports_->stopAndJoin();
  for (guint source : signalSources_) g_source_remove(source);
  signalSources_.clear();
  // The reminders stop while the application can still take back the action they added.
  wakeMonitor_.reset();
  scheduleRunner_.reset();
  reminderNotifications_.reset();
  // The windows hold the application; releasing them here lets the application go when its
  // last reference does.
  confirmation_.reset();
  settingsFileAlert_.reset();
  noteQuestion_.reset();
  startupAlerts_->closeAll();
  waitingCaptureLinks_.clear();
  if (mainWindow_) remove_window(*mainWindow_);
  mainWindow_.reset();
  settingsWindowAhead_.disconnect();
  settingsWindow_->closeWindow();
  captureWindow_->closeWindow();
  recordWindow_->close();
  compareWindow_->close();
  siteDiffWindow_->closeWindow();
  bodyTextWindow_->closeWindow();
  socialPreviewWindow_->closeWindow();
  // What the windows handed over as they went is let go of now, and nothing runs after quit.
  releases_->close();
  Gtk::Application::on_shutdown();
}

void KavennaApp::launchStep() {
  // The application is a normal foreground application from the start on this desktop, and it
  // comes to the front through its main window, which activation or the first opened link
  // presents; what is left of the launch step is reading the capture settings.
  captureSettings();
}

CaptureSettingsStore& KavennaApp::captureSettings() {
  if (!captureSettings_) {
    captureSettings_ = std::make_unique<CaptureSettingsStore>(defaults_);
  }
  return *captureSettings_;
}

void KavennaApp::on_activate() { showMainWindow(); }

MainWindow& KavennaApp::showMainWindow() {
  if (!mainWindow_) {
    mainWindow_ = std::make_unique<MainWindow>(
        *updates_, ContentView::Services{
                       .viewModel = *viewModel_,
                       .defaults = defaults_,
                       .openCaptureWindow =
                           [this] { captureWindow_->open(*viewModel_, std::nullopt, std::nullopt); },
                       .openSettings = [this] { settingsWindow_->show(*this); },
                       .cardImages =
                           thumbnailCardImages(*thumbnails_, cardPictureRepair(*viewModel_)),
                       .isTrueFirstLaunch = [this] { return viewModel_->isTrueFirstLaunch(); },
                       .itemDetail = itemDetailServices(),
                   });
    if (ContentView* content = mainWindow_->contentView()) {
      content->commands().chooseLegacyLibraryFolder.connect(
          [this] { viewModel_->chooseLegacyLibraryFolder(); });
      content->commands().showSiteDifferences.connect(
          [this](const std::string& domain) { siteDiffWindow_->open(domain); });
    }
    // Closing the window while a typed note is not saved asks first, as quitting does.
    mainWindow_->signal_close_request().connect(
        [this] {
          if (std::exchange(closeAnswered_, false)) return false;
          ContentView* content = mainWindow_->contentView();
          if (!content || !content->detailPane().hasNoteDrafts()) return false;
          askAboutUnsavedNotes(false, [this] {
            closeAnswered_ = true;
            mainWindow_->close();
          });
          return true;
        },
        false);
    // The start-up alerts are asked for when the window's content first comes on screen.
    mainWindow_->signal_map().connect([this] { runStartupAlerts(); });
    // The settings window is made ahead, hidden, a while after start-up on an idle turn:
    // opening it then only puts it on screen, rather than also making all its tabs in the
    // same turn.
    settingsWindowAhead_ = Glib::signal_timeout().connect(
        [this] {
          settingsWindow_->prepare();
          return false;
        },
        settingsWindowAheadDelay, Glib::PRIORITY_LOW);
  }
  // Closing hid the window, and a hidden window leaves the application: without it the window's
  // menu bar and shortcuts would find none of the application's actions.
  if (!mainWindow_->get_application()) add_window(*mainWindow_);
  mainWindow_->present();
  return *mainWindow_;
}

void KavennaApp::quitAskingAboutUnsavedNotes() {
  askAboutUnsavedNotes(true, [this] {
    quitWentAhead_ = true;
    quit();
  });
}

void KavennaApp::askAboutUnsavedNotes(bool quitting, std::function<void()> proceed) {
  ContentView* content = mainWindow_ ? mainWindow_->contentView() : nullptr;
  if (!content || !content->detailPane().hasNoteDrafts()) {
    proceed();
    return;
  }
  if (noteQuestion_) {
    noteQuestion_->present();
    return;
  }
  // The question is asked over the window that holds the notes, shown again if it was closed.
  showMainWindow();
  using UnsavedNoteQuestion::Answer;
  noteQuestion_ = UnsavedNoteQuestion::present(
      mainWindow_.get(),
      quitting ? UnsavedNoteQuestion::Ending::quit : UnsavedNoteQuestion::Ending::close,
      [this, content, quitting, proceed = std::move(proceed)](Answer answer) {
        noteQuestion_->hide();
        releaseLater(noteQuestion_);
        switch (answer) {
          case Answer::cancel: return;
          case Answer::discard:
            content->detailPane().discardNoteDrafts();
            proceed();
            return;
          case Answer::save:
            // A note the library refused stays, with the view model's message saying why. A
            // note typed on while the notes were being saved is asked about again, not lost.
            content->detailPane().saveNoteDrafts([this, quitting, proceed](bool saved) {
              if (saved) askAboutUnsavedNotes(quitting, proceed);
            });
            return;
        }
      });
}

ItemDetailServices KavennaApp::itemDetailServices() {
  ItemDetailServices services =
      itemDetailServicesBacking(*thumbnails_, defaults_, popOutViewer_.get());
  services.openComparison = [this](const std::string& itemID) { openComparison(itemID); };
  services.openBodyText = [this](const std::string& title,
                                 const std::optional<std::string>& bodyText) {
    bodyTextWindow_->open(title, bodyText);
  };
  services.openSocialPreview = [this](const std::string& itemID) { openSocialPreview(itemID); };
  services.exportImages = [this](const std::string& itemID,
                                 const std::vector<ItemDetailServices::ExportEntry>& entries,
                                 const CaptureGeneration& generation, int parts) {
    const LibraryItem item = loadedItem(itemID);
    if (!item) return;
    std::vector<ExportService::Entry> exported;
    for (const ItemDetailServices::ExportEntry& entry : entries) {
      exported.push_back({.menuTitle = entry.menuTitle, .url = entry.url, .suffix = entry.suffix});
    }
    exports_->exportImages(*item, exported, generation, parts);
  };
  services.exportVideo = [this](const std::string& itemID, const VideoAsset& video, bool asGIF) {
    const LibraryItem item = loadedItem(itemID);
    if (!item) return;
    if (asGIF) {
      exports_->exportGIF(*item, video);
    } else {
      exports_->exportVideo(*item, video);
    }
  };
  services.recordVideo = [this](const std::string& itemID, const std::string& generationPath,
                                const std::string& url) { openRecording(itemID, generationPath, url); };
  return services;
}

LibraryItem KavennaApp::loadedItem(const std::string& itemID) const {
  const LibraryItemList items = viewModel_->items();
  if (!items) return nullptr;
  for (const LibraryItem& item : *items) {
    if (item->id == itemID) return item;
  }
  return nullptr;
}

void KavennaApp::openRecording(const std::string& itemID, const std::string& generationPath,
                               const std::string& url) {
  recordWindow_->open(*viewModel_, itemID, generationPath, url);
}

void KavennaApp::openComparison(const std::string& itemID, std::optional<CompareMode> mode) {
  const LibraryItem item = loadedItem(itemID);
  if (!item) return;
  compareWindow_->open(*item, [this, itemID](const std::string& fileName)
                                  -> std::optional<std::filesystem::path> {
    try {
      return viewModel_->store().imageURL(itemID, fileName);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }, mode);
}

void KavennaApp::openSocialPreview(const std::string& itemID) {
  const LibraryItemList items = viewModel_->items();
  if (!items) return;
  for (const LibraryItem& item : *items) {
    if (item->id != itemID) continue;
    socialPreviewWindow_->open(
        *item, SNSPreviewWindowController::ogImageFile(*item, viewModel_->store()));
    return;
  }
}

void KavennaApp::startBackgroundServices() {
  if (scheduleRunner_) return;
  // What earlier runs that crashed left: the recorder's and the exports' temporary files. The
  // view model starts the background services only in the copy that holds the library lock
  // (at start-up, or once it took a stale lock over), so a copy that stopped at a lock conflict
  // never sweeps.
  exports_->sweepLeftovers(AppSettings::recentExportFolders(defaults_));
  // The badge and the notifications first: the runner's first pass reports through them.
  reminderNotifications_ = std::make_unique<ReminderNotificationBridge>(
      ReminderNotificationBridge::Services{
          .application = *this,
          .viewModel = *viewModel_,
          .notifications = *notifications_,
          .mainWindow = [this]() -> Gtk::Window* { return mainWindow_.get(); },
          .presentMainWindow = [this] { showMainWindow(); },
      });
  scheduleRunner_ = std::make_unique<ScheduleRunner>(ScheduleRunner::Services{
      .viewModel = *viewModel_,
      .notifyCaptureReminders =
          [this](std::int64_t count) { notifications_->notifyCaptureReminders(count); },
  });
  wakeMonitor_ = std::make_unique<WakeMonitor>([this] { scheduleRunner_->computerDidWake(); });
  scheduleRunner_->start();
}

void KavennaApp::runStartupAlerts() {
  presentSettingsFileProblemIfNeeded();
  if (startupAlertsAsked_) return;
  startupAlertsAsked_ = true;
  // One chain: each alert goes on to the next when it closes with a choice that lets the
  // program go on; a quit choice ends it.
  viewModel_->presentDuplicateInstanceAlertIfNeeded([this] {
    viewModel_->presentBookmarkAlertIfNeeded(
        [this] { viewModel_->presentStartupLockAlertIfNeeded(); });
  });
}

std::optional<std::string> KavennaApp::settingsFileProblemMessage(const UserDefaults& defaults) {
  const std::optional<UserDefaults::LoadProblem>& problem = defaults.loadProblem();
  if (!problem) return std::nullopt;
  using Reason = UserDefaults::LoadProblem::Reason;
  std::string reason;
  switch (problem->reason) {
    case Reason::unreadable:
      reason = KVNLocalization::text("読み取りエラー: %@", {problem->detail});
      break;
    case Reason::tooLarge:
      reason = KVNLocalization::text("ファイルが大きすぎます");
      break;
    case Reason::notAnObject:
      reason = KVNLocalization::text("内容が設定ファイルの形式ではありません");
      break;
  }
  const GCharPtr file(g_filename_display_name(defaults.filePath().c_str()));
  if (problem->keptAside) {
    const GCharPtr aside(g_filename_display_name(problem->keptAside->c_str()));
    return KVNLocalization::text(
        "設定ファイル %@ を読み込めなかったため（%@）、既定の設定で起動しました。元のファイルは %@ "
        "として残してあります。",
        {std::string(file.get()), reason, std::string(aside.get())});
  }
  return KVNLocalization::text(
      "設定ファイル %@ を読み込めず（%@）、別の名前で残すこともできませんでした。ファイルを守るため、"
      "この起動中に変えた設定は保存されません。",
      {std::string(file.get()), reason});
}

void KavennaApp::presentSettingsFileProblemIfNeeded() {
  if (settingsFileProblemShown_) return;
  const std::optional<std::string> message = settingsFileProblemMessage(defaults_);
  if (!message) return;
  settingsFileProblemShown_ = true;
  settingsFileAlert_ = std::make_unique<Gtk::MessageDialog>(
      KVNLocalization::text("設定ファイルを読み込めませんでした"), false,
      Gtk::MessageType::WARNING, Gtk::ButtonsType::OK, true);
  settingsFileAlert_->set_secondary_text(*message);
  keepMessageDialogLinesReadable(*settingsFileAlert_);
  settingsFileAlert_->set_hide_on_close(true);
  if (mainWindow_) settingsFileAlert_->set_transient_for(*mainWindow_);
  settingsFileAlert_->signal_response().connect([this](int) { settingsFileAlert_->hide(); });
  settingsFileAlert_->present();
}

void KavennaApp::on_open(const type_vec_files& files, const Glib::ustring&) {
  // Links are handled while the main window exists, as when the application was started by one.
  showMainWindow();
  for (const auto& file : files) openURL(file->get_uri());
}

void KavennaApp::openURL(std::string_view url) {
  const std::optional<std::string> target = CaptureURLSchemePolicy::acceptedCaptureURL(url);
  if (!target) {
    AppLog::capture().notice(
        KVNLocalization::text("URLスキームの受信を拒否しました: %@", {LogPrivacy::url(url)}));
    return;
  }
  if (waitingCaptureLinks_.size() >= maximumWaitingCaptureLinks) {
    AppLog::capture().notice(KVNLocalization::text(
        "URLスキームの取り込み依頼を破棄しました（確認待ちが上限の %lld 件です）: %@",
        {maximumWaitingCaptureLinks, LogPrivacy::url(*target)}));
    return;
  }
  waitingCaptureLinks_.push_back(*target);
  if (!confirmation_) confirmNextCaptureLink();
}

void KavennaApp::confirmLocalWaitingPage(const std::string& target) {
  if (waitingLocalPages_.size() >= maximumWaitingCaptureLinks) {
    AppLog::capture().notice(KVNLocalization::text(
        "撮影待ちのローカルページの確認依頼を破棄しました（確認待ちが上限です）: %@",
        {LogPrivacy::url(target)}));
    return;
  }
  waitingLocalPages_.push_back(target);
  if (!confirmation_) confirmNextCaptureLink();
}

void KavennaApp::confirmNextCaptureLink() {
  // A page of the waiting list was asked for by a click in this window just now; it goes first.
  const bool fromWaitingList = !waitingLocalPages_.empty();
  std::deque<std::string>& queue = fromWaitingList ? waitingLocalPages_ : waitingCaptureLinks_;
  if (queue.empty()) return;
  const std::string target = queue.front();
  queue.pop_front();
  const bool internalHost = LocalAddressRule::isLocalURL(target);

  confirmation_ = std::make_unique<Gtk::MessageDialog>(
      KVNLocalization::text(fromWaitingList ? "このページを開きますか？"
                                            : "リンクで受け取ったページを開きますか？"),
      false, Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
  Gtk::MessageDialog& dialog = *confirmation_;
  dialog.set_title("Kavenna");
  if (mainWindow_) dialog.set_transient_for(*mainWindow_);
  dialog.set_hide_on_close(true);
  dialog.set_secondary_text(KVNLocalization::text(
      fromWaitingList
          ? "このページを開いて確認し、取り込みます。sitemap やリストから登録されたページは、あなたが入力したものとは限りません。"
          : "ほかのアプリから、次のページを確認して取り込むよう依頼されました。"));
  keepMessageDialogLinesReadable(dialog);

  // The whole target, selectable, so the user sees exactly what would be opened.
  auto* address = Gtk::make_managed<Gtk::Label>(target);
  address->set_selectable(true);
  address->set_wrap(true);
  address->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  address->set_max_width_chars(targetWidthChars);
  address->set_xalign(0);
  address->set_valign(Gtk::Align::START);
  address->add_css_class("monospace");
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(maxTargetHeight);
  scroller->set_child(*address);
  dialog.get_message_area()->append(*scroller);

  if (internalHost) {
    auto* warning = Gtk::make_managed<Gtk::Label>(KVNLocalization::text(
        "このページはこのコンピュータかローカルネットワーク内のホストにあります。開くと、確認して取り込みのウインドウからこのホストへの接続を許可します。"));
    warning->set_wrap(true);
    warning->set_max_width_chars(targetWidthChars);
    warning->set_xalign(0);
    warning->add_css_class(AppTheme::warningTextClass);
    dialog.get_message_area()->append(*warning);
  }

  Gtk::Button* cancel =
      dialog.add_button(KVNLocalization::text("キャンセル"), Gtk::ResponseType::CANCEL);
  Gtk::Button* open = dialog.add_button(KVNLocalization::text("開く"), Gtk::ResponseType::OK);
  // A link to the user's own network is opened only by a deliberate choice, never by Return.
  // The choice Return makes is drawn as the suggested one; opening a local host is drawn as the
  // risky one, so the two buttons never look alike.
  dialog.set_default_response(internalHost ? Gtk::ResponseType::CANCEL : Gtk::ResponseType::OK);
  (internalHost ? cancel : open)->add_css_class(suggestedActionClass);
  if (internalHost) open->add_css_class(destructiveActionClass);
  dialog.signal_response().connect([this, target, fromWaitingList](int response) {
    finishCaptureLinkConfirmation(target, fromWaitingList, response == Gtk::ResponseType::OK);
  });

  AppLog::capture().info(KVNLocalization::text(
      fromWaitingList ? "撮影待ちのローカルページの確認を表示します: %@"
                      : "URLスキームの取り込み依頼の確認を表示します: %@",
      {LogPrivacy::url(target)}));
  dialog.present();
}

void KavennaApp::finishCaptureLinkConfirmation(const std::string& target, bool fromWaitingList,
                                               bool confirmed) {
  // The dialog is released on the next turn of the main loop, after its response handlers.
  if (confirmation_) {
    confirmation_->hide();
    releaseLater(confirmation_);
  }
  if (confirmed) {
    AppLog::capture().info(KVNLocalization::text(
        fromWaitingList ? "撮影待ちのローカルページを開きます: %@"
                        : "URLスキームの取り込み依頼を開きます: %@",
        {LogPrivacy::url(target)}));
    viewModel_->openConfirmedCapture(target);
    captureWindow_->activateApplicationAndBringCaptureToFront();
  } else {
    AppLog::capture().info(KVNLocalization::text(
        fromWaitingList ? "撮影待ちのローカルページを取り消しました: %@"
                        : "URLスキームの取り込み依頼を取り消しました: %@",
        {LogPrivacy::url(target)}));
  }
  confirmNextCaptureLink();
}

void KavennaApp::addActions() {
  add_action("preferences", [this] { settingsWindow_->show(*this); });
  add_action("quit", [this] { quitAskingAboutUnsavedNotes(); });
  add_action("search", [this] {
    LibraryViewModel& model = viewModel();
    model.setSearchFocusToken(model.searchFocusToken() + 1);
  });
  add_action("confirm-capture", [this] {
    LibraryViewModel& model = viewModel();
    if (const LibraryItem item = model.selectedItem()) {
      model.openItemCapture(item->url);
    } else {
      captureWindow_->open(model, std::nullopt, std::nullopt);
    }
  });
  add_action("show-capture-waiting", [this] { viewModel().showCaptureWaiting(); });
  add_action("quick-preview", [this] { viewModel().quickPreviewSelectedItem(); });
  add_action("delete-selection", [this] { viewModel().requestDeleteSelection(); });
  viewModel().signalPropertyChanged().connect([this](LibraryViewModel::Property property) {
    using Property = LibraryViewModel::Property;
    if (property == Property::items || property == Property::selectedItemID ||
        property == Property::isSelecting || property == Property::selectedItemIDs) {
      updateSelectionActions();
    }
  });
  updateSelectionActions();
  for (const Shortcut& shortcut : shortcuts()) {
    set_accels_for_action(shortcut.action, shortcut.accelerators);
  }
}

void KavennaApp::updateSelectionActions() {
  const LibraryViewModel& model = viewModel();
  // As the view model's own commands decide: the chosen items in selection mode, else the
  // selected item.
  const bool selecting = model.isSelecting();
  const bool hasSelectedItem = model.selectedItem() != nullptr;
  const auto enable = [this](const char* name, bool enabled) {
    if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(lookup_action(name))) {
      action->set_enabled(enabled);
    }
  };
  enable("quick-preview", !selecting && hasSelectedItem);
  enable("delete-selection", selecting ? !model.selectedItemIDs().empty() : hasSelectedItem);
}

const std::vector<KavennaApp::Shortcut>& KavennaApp::shortcuts() {
  static const std::vector<Shortcut> table = {
      {"app.preferences", {"<Control>comma"}},
      {"app.quit", {"<Control>q"}},
      {"app.search", {"<Control>f"}},
      {"app.confirm-capture", {"<Shift><Control>i"}},
      {"app.show-capture-waiting", {"<Shift><Control>l"}},
      {"app.quick-preview", {"<Control>y"}},
      {"app.delete-selection", {"<Control>Delete"}},
  };
  return table;
}

Glib::RefPtr<Gio::Menu> KavennaApp::makeMenuBar() {
  auto applicationMenu = Gio::Menu::create();
  applicationMenu->append_section(section({menuItem("設定…", "app.preferences")}));
  applicationMenu->append_section(section({menuItem("終了", "app.quit")}));

  auto editMenu = Gio::Menu::create();
  editMenu->append_section(section({menuItem("検索", "app.search")}));

  auto captureMenu = Gio::Menu::create();
  captureMenu->append_item(menuItem("確認して取り込み…", "app.confirm-capture"));
  captureMenu->append_item(menuItem("撮影待ちを表示", "app.show-capture-waiting"));

  auto itemMenu = Gio::Menu::create();
  itemMenu->append_section(section({menuItem(
      "画像をクイック表示", "app.quick-preview",
      "選択中アイテムの最新キャプチャを表示します（グリッドでは Space キーでも開けます）")}));
  itemMenu->append_section(section({menuItem(
      "選択アイテムを削除…", "app.delete-selection",
      "選択中のアイテムを削除します（確認あり。グリッドでは Delete キーでも実行できます）")}));

  auto menuBar = Gio::Menu::create();
  menuBar->append_submenu("Kavenna", applicationMenu);
  menuBar->append_submenu(KVNLocalization::text("編集"), editMenu);
  menuBar->append_submenu(KVNLocalization::text("取り込み"), captureMenu);
  menuBar->append_submenu(KVNLocalization::text("アイテム"), itemMenu);
  return menuBar;
}

}  // namespace kvn
