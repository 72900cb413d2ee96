#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <glib.h>

#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNCore/Storage/TrashedFolderLocator.hpp"
#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/MachineIdentity.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "Support/DesktopTrash.hpp"
#include "Support/FileText.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/AnotherMachinesLock.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;

// A library folder named by its own settings store, and the view model opened on it with every
// announcement recorded: alerts, panels, quit requests and starts of the background services.
struct Startup {
  test::TemporaryDirectory folder;
  fs::path library = folder / "MyLibrary.library";
  UserDefaults defaults{folder / "defaults.json"};
  std::function<bool(const fs::path&)> isWritable = {};
  std::optional<OtherRunningInstance> otherInstance = std::nullopt;
  // The file manager of the library's stores; none: the standard one.
  FileManager* fileManager = nullptr;

  std::vector<StartupAlert> alerts;
  std::vector<FolderPanelRequest> panels;
  int terminations = 0;
  int backgroundStarts = 0;
  int activations = 0;

  Startup() { AppSettings::setLibraryLocationPath(library, defaults); }

  fs::path lockFile() const { return library / LibraryLock::fileName; }

  std::unique_ptr<LibraryViewModel> open() {
    auto model = std::make_unique<LibraryViewModel>(LibraryViewModel::Services{
        .defaults = defaults,
        .fileManager = fileManager,
        .startBackgroundServices = [this] { ++backgroundStarts; },
        .otherInstance = otherInstance,
        .terminate = [this] { ++terminations; },
        .isWritable = isWritable,
    });
    model->signalStartupAlertRequested().connect(
        [this](const StartupAlert& alert) { alerts.push_back(alert); });
    model->signalFolderPanelRequested().connect(
        [this](const FolderPanelRequest& panel) { panels.push_back(panel); });
    EXPECT_TRUE(test::waitUntil([&] { return model->hasLoaded() && !model->isReloading(); },
                                std::chrono::seconds(10)));
    return model;
  }

  // Another running copy: this test process, which is certainly alive.
  void withOtherInstance() {
    otherInstance = OtherRunningInstance{.pid = static_cast<std::int32_t>(::getpid()),
                                         .activate = [this] { ++activations; }};
  }

  void writeLockFile(const std::string& text) {
    fs::create_directories(library);
    std::ofstream(lockFile(), std::ios::binary) << text;
  }

  std::optional<LibraryLockInfo> lockRecord() const {
    return LibraryLock(library).readExistingLock();
  }
};

LibraryLockInfo anotherMachinesRecord() { return test::anotherMachinesLockRecord(); }

std::vector<std::string> buttonTitles(const StartupAlert& alert) {
  std::vector<std::string> titles;
  for (const StartupAlert::Button& button : alert.buttons) titles.push_back(button.title);
  return titles;
}

void press(const StartupAlert& alert, const std::string& title) {
  for (const StartupAlert::Button& button : alert.buttons) {
    if (button.title == title) return button.action();
  }
  ADD_FAILURE() << "no button " << title << " in " << alert.title;
}

const std::string takeOverTitle = "このコンピュータで開く（ロックを引き継ぐ）";
const std::string pendingNotice =
    "保存先の確認が保留中のため、取り込みできません。保存先を確定して、アプリを再起動してからお試しください。";

// ---- The lock at start-up ----

// Every kind of lock record the start may find: a record whose holder is gone is taken over
// silently, one of a running holder or of another machine is left alone and recorded as the
// conflict, and unreadable content counts as no record. The own record goes at the end.
TEST(LibraryStartupLock, EveryKindOfRecordGivesItsOutcome) {
  using Kind = StartupLockConflict::Kind;
  const auto recordText = [](const LibraryLockInfo& info) { return info.toJSON().dump(); };
  struct Case {
    const char* name;
    // Prepares the library; what it returns is kept alive while the view model opens.
    std::function<std::shared_ptr<void>(Startup&)> setUp;
    std::optional<Kind> conflict;
  };
  const Case cases[] = {
      {"no lock file", [](Startup&) { return nullptr; }, std::nullopt},
      {"pid 0 of this machine",
       [&](Startup& s) {
         s.writeLockFile(recordText(test::thisMachinesLockRecord(0)));
         return nullptr;
       },
       std::nullopt},
      {"pid -1 of this machine",
       [&](Startup& s) {
         s.writeLockFile(recordText(test::thisMachinesLockRecord(-1)));
         return nullptr;
       },
       std::nullopt},
      {"a pid no process has",
       [&](Startup& s) {
         s.writeLockFile(recordText(
             test::thisMachinesLockRecord(std::numeric_limits<std::int32_t>::max())));
         return nullptr;
       },
       std::nullopt},
      {"invalid JSON", [](Startup& s) { s.writeLockFile("{\"pid\": 12, \"hostN"); return nullptr; },
       std::nullopt},
      {"1 MB of data",
       [](Startup& s) { s.writeLockFile(std::string(1 << 20, '{')); return nullptr; },
       std::nullopt},
      {"another machine's identity under this host name",
       [&](Startup& s) {
         LibraryLockInfo info = test::thisMachinesLockRecord(static_cast<std::int32_t>(::getpid()));
         info.machineID = "0123456789abcdef0123456789abcdef";
         s.writeLockFile(recordText(info));
         return nullptr;
       },
       Kind::otherHost},
      {"another host",
       [&](Startup& s) { s.writeLockFile(recordText(anotherMachinesRecord())); return nullptr; },
       Kind::otherHost},
      {"a running holder on this machine",
       [](Startup& s) -> std::shared_ptr<void> {
         fs::create_directories(s.library);
         auto holder = std::make_shared<LibraryLock>(s.library);
         holder->acquire(test::thisMachinesLockRecord(static_cast<std::int32_t>(::getpid())));
         return holder;
       },
       Kind::sameHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Startup startup;
    const std::shared_ptr<void> kept = c.setUp(startup);
    const std::optional<std::string> before =
        fs::exists(startup.lockFile()) ? std::optional(test::fileText(startup.lockFile()))
                                       : std::nullopt;
    auto model = startup.open();
    ASSERT_EQ(model->startupLockConflict().has_value(), c.conflict.has_value());
    if (c.conflict) {
      EXPECT_EQ(model->startupLockConflict()->kind, *c.conflict);
      // The holder's record stays as it was, and nothing runs in the background.
      EXPECT_EQ(test::fileText(startup.lockFile()), before);
      EXPECT_FALSE(model->didStartMaintenance());
      EXPECT_EQ(startup.backgroundStarts, 0);
      model.reset();
      EXPECT_EQ(test::fileText(startup.lockFile()), before);
    } else {
      const std::optional<LibraryLockInfo> record = startup.lockRecord();
      ASSERT_TRUE(record);
      EXPECT_EQ(record->pid, ::getpid());
      EXPECT_EQ(record->hostName, MachineIdentity::hostName());
      EXPECT_TRUE(model->didStartMaintenance());
      EXPECT_EQ(startup.backgroundStarts, 1);
      // Quitting removes the own lock file.
      model.reset();
      EXPECT_FALSE(fs::exists(startup.lockFile()));
    }
  }
}

TEST(LibraryStartupLock, AnotherMachinesLockAsksAndTakingOverWritesTheLockAndStartsTheTail) {
  Startup startup;
  startup.writeLockFile(anotherMachinesRecord().toJSON().dump());
  auto model = startup.open();
  int continued = 0;
  model->presentStartupLockAlertIfNeeded([&] { ++continued; });
  ASSERT_EQ(startup.alerts.size(), 1u);
  const StartupAlert& alert = startup.alerts.front();
  EXPECT_EQ(alert.title, "このライブラリは別のウインドウ/コンピュータで開かれています");
  EXPECT_NE(alert.message.find("studio-desktop"), std::string::npos) << alert.message;
  EXPECT_EQ(buttonTitles(alert), (std::vector<std::string>{"終了", takeOverTitle}));

  press(alert, takeOverTitle);
  EXPECT_EQ(continued, 1);
  EXPECT_EQ(startup.terminations, 0);
  EXPECT_FALSE(model->startupLockConflict());
  ASSERT_TRUE(startup.lockRecord());
  EXPECT_EQ(startup.lockRecord()->pid, ::getpid());
  EXPECT_TRUE(model->didStartMaintenance());
  EXPECT_EQ(startup.backgroundStarts, 1);
  EXPECT_TRUE(model->ensureWritableForIngest());

  // Shown once per process.
  model->presentStartupLockAlertIfNeeded([&] { ++continued; });
  EXPECT_EQ(startup.alerts.size(), 1u);
  EXPECT_EQ(continued, 2);
}

TEST(LibraryStartupLock, QuitEndsTheChainAndAFailedTakeOverShowsTheUnavailableAlert) {
  {
    Startup startup;
    startup.writeLockFile(anotherMachinesRecord().toJSON().dump());
    auto model = startup.open();
    int continued = 0;
    model->presentStartupLockAlertIfNeeded([&] { ++continued; });
    ASSERT_EQ(startup.alerts.size(), 1u);
    press(startup.alerts.front(), "終了");
    EXPECT_EQ(startup.terminations, 1);
    EXPECT_EQ(continued, 0);
  }
  {
    Startup startup;
    startup.writeLockFile(anotherMachinesRecord().toJSON().dump());
    auto model = startup.open();
    // The lock path turns into a folder, so the take-over cannot write.
    fs::remove(startup.lockFile());
    fs::create_directory(startup.lockFile());
    model->presentStartupLockAlertIfNeeded();
    ASSERT_EQ(startup.alerts.size(), 1u);
    press(startup.alerts.front(), takeOverTitle);
    ASSERT_TRUE(test::waitUntil([&] { return startup.alerts.size() == 2; }));
    EXPECT_EQ(startup.alerts[1].title, "ライブラリを安全にロックできません");
    EXPECT_EQ(buttonTitles(startup.alerts[1]), (std::vector<std::string>{"終了"}));
    EXPECT_FALSE(model->didStartMaintenance());
  }
}

TEST(LibraryStartupLock, APendingLibraryStaysReadOnlyAfterATakeOver) {
  Startup startup;
  fs::create_directories(startup.library);
  startup.defaults.setData(LibraryBookmarkStore::bookmarkKey, {1, 2, 3});
  startup.isWritable = [](const fs::path&) { return false; };
  const std::string record = anotherMachinesRecord().toJSON().dump();
  startup.writeLockFile(record);
  auto model = startup.open();
  ASSERT_TRUE(model->bookmarkResolveFailure());
  int continued = 0;
  model->presentStartupLockAlertIfNeeded([&] { ++continued; });
  ASSERT_EQ(startup.alerts.size(), 1u);
  press(startup.alerts.front(), takeOverTitle);
  test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(continued, 1);
  EXPECT_EQ(startup.alerts.size(), 1u);
  EXPECT_EQ(test::fileText(startup.lockFile()), record);
  ASSERT_TRUE(model->startupLockConflict());
  EXPECT_EQ(model->startupLockConflict()->kind, StartupLockConflict::Kind::otherHost);
  EXPECT_FALSE(model->didStartMaintenance());
  EXPECT_FALSE(model->ensureWritableForIngest());
  EXPECT_EQ(model->warningMessage(), pendingNotice);
}

// ---- The bookmark and the pending state ----

TEST(LibraryStartupBookmark, EveryKindOfFolderGivesItsOutcome) {
  struct Case {
    const char* name;
    // Prepares the folder and the bookmark; may move the library elsewhere.
    std::function<void(Startup&)> setUp;
    bool writable;
    bool pending;
    bool inTrash;
    // The stored location after the start, relative to the test folder.
    fs::path location;
  };
  const auto bookmarked = [](Startup& s) {
    fs::create_directories(s.library);
    ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(s.library, s.defaults));
  };
  const std::string trash = ".Trash-" + std::to_string(::getuid());
  const Case cases[] = {
      {"deleted folder, its parent writable",
       [&](Startup& s) {
         bookmarked(s);
         fs::remove(s.library);
       },
       true, true, false, "MyLibrary.library"},
      {"unreadable bookmark, unwritable folder",
       [](Startup& s) {
         fs::create_directories(s.library);
         s.defaults.setData(LibraryBookmarkStore::bookmarkKey, {0xff, 0x00});
       },
       false, true, false, "MyLibrary.library"},
      {"unreadable bookmark, writable folder",
       [](Startup& s) {
         fs::create_directories(s.library);
         s.defaults.setData(LibraryBookmarkStore::bookmarkKey, {0xff, 0x00});
       },
       true, false, false, "MyLibrary.library"},
      {"folder in the Trash",
       [&](Startup& s) {
         s.library = s.folder / trash / "files" / "MyLibrary.library";
         AppSettings::setLibraryLocationPath(s.library, s.defaults);
         bookmarked(s);
       },
       true, true, true, fs::path(trash) / "files" / "MyLibrary.library"},
      {"folder replaced by another of the same name",
       [&](Startup& s) {
         bookmarked(s);
         fs::create_directories(s.folder / "replacement");
         fs::remove(s.library);
         fs::rename(s.folder / "replacement", s.library);
       },
       true, false, false, "MyLibrary.library"},
      {"folder renamed since the last launch",
       [&](Startup& s) {
         bookmarked(s);
         fs::rename(s.library, s.folder / "Renamed.library");
       },
       true, false, false, "Renamed.library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Startup startup;
    c.setUp(startup);
    startup.isWritable = [writable = c.writable](const fs::path&) { return writable; };
    const bool hadFolder = fs::exists(startup.library);
    auto model = startup.open();
    EXPECT_EQ(model->bookmarkResolveFailure().has_value(), c.pending);
    EXPECT_EQ(model->libraryIsInTrash(), c.inTrash);
    EXPECT_EQ(AppSettings::libraryLocationPath(startup.defaults), startup.folder / c.location);
    const fs::path opened = startup.folder / c.location;
    if (c.pending) {
      // The bookmark is kept for the user's decision; nothing is created or locked, nothing
      // runs in the background, and every write is refused.
      EXPECT_TRUE(LibraryBookmarkStore::hasBookmark(startup.defaults));
      EXPECT_EQ(fs::exists(opened), hadFolder);
      EXPECT_FALSE(fs::exists(opened / LibraryLock::fileName));
      EXPECT_FALSE(model->startupLockConflict());
      EXPECT_FALSE(model->didStartMaintenance());
      EXPECT_FALSE(model->ensureWritableForIngest());
      EXPECT_EQ(model->warningMessage(), pendingNotice);
    } else {
      EXPECT_TRUE(fs::exists(opened / LibraryLock::fileName));
      EXPECT_TRUE(model->didStartMaintenance());
      EXPECT_TRUE(model->ensureWritableForIngest());
    }
  }
}

// The start-up's library-folder alert is the Trash's, and the library pending: nothing is made in
// the folder's place and nothing can be written. `continued` counts the runs of the chain the
// alert holds up.
void expectTheTrashAlert(Startup& startup, LibraryViewModel& model, int& continued) {
  EXPECT_TRUE(model.bookmarkResolveFailure().has_value());
  model.presentBookmarkAlertIfNeeded([&continued] { ++continued; });
  ASSERT_TRUE(test::waitUntil([&] { return !startup.alerts.empty(); }));
  ASSERT_EQ(startup.alerts.size(), 1u);
  EXPECT_EQ(startup.alerts[0].title, "ライブラリフォルダがゴミ箱の中にあります");
  EXPECT_TRUE(model.libraryIsInTrash());
  EXPECT_EQ(model.bookmarkResolveFailure(),
            std::optional<std::string>("ライブラリフォルダがゴミ箱の中にあります"));
  EXPECT_FALSE(fs::exists(startup.library));
  EXPECT_FALSE(model.ensureWritableForIngest());
}

// The desktop moves the library folder to the Trash (GIO, into the test program's private data
// folder): its bookmark no longer resolves, and the Trash's info file tells the user where it
// went instead of the general alert.
TEST(LibraryStartupBookmark, ALibraryMovedToTheTrashGetsTheTrashAlert) {
  Startup startup;
  fs::create_directories(startup.library / "items");
  ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(startup.library, startup.defaults));
  const std::optional<TrashedFolderLocator::Folder> known =
      LibraryBookmarkStore::bookmarkedFolder(startup.defaults);
  ASSERT_TRUE(known.has_value());
  test::moveToTrashAsTheDesktopDoes(startup.library);
  ASSERT_FALSE(fs::exists(startup.library));
  const std::optional<fs::path> trashed =
      TrashedFolderLocator::find(*known, g_get_user_data_dir());
  ASSERT_TRUE(trashed.has_value());

  auto model = startup.open();
  int continued = 0;
  ASSERT_NO_FATAL_FAILURE(expectTheTrashAlert(startup, *model, continued));
  // The location and bookmark stay for the user.
  EXPECT_EQ(AppSettings::libraryLocationPath(startup.defaults), startup.library);
  EXPECT_TRUE(LibraryBookmarkStore::hasBookmark(startup.defaults));
  press(startup.alerts[0], "デフォルトの保存先に戻す");
  EXPECT_EQ(continued, 1);

  // The folder back from the Trash resolves as before at the next start.
  fs::rename(*trashed, startup.library);
  fs::remove(fs::path(g_get_user_data_dir()) / "Trash" / "info" /
             (trashed->filename().string() + ".trashinfo"));
  ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(startup.library, startup.defaults));
  AppSettings::setLibraryLocationPath(startup.library, startup.defaults);
  model.reset();
  auto reopened = startup.open();
  EXPECT_FALSE(reopened->bookmarkResolveFailure().has_value());
  EXPECT_FALSE(reopened->libraryIsInTrash());
}

// The default library folder has no bookmark: each start remembers it, so a start that finds it
// moved to the Trash gets the same Trash alert and stays pending instead of making an empty
// library in its place. Returning to the default lets the next start make a new one.
// Starts once on the default library folder, which the start makes afresh.
void startOnTheDefaultFolder(Startup& startup) {
  startup.library = AppSettings::defaultLibraryURL();
  AppSettings::setLibraryLocationPath(std::nullopt, startup.defaults);
  fs::remove_all(startup.library);
  auto first = startup.open();
  EXPECT_FALSE(first->bookmarkResolveFailure().has_value());
  ASSERT_TRUE(fs::is_directory(startup.library));
}

TEST(LibraryStartupBookmark, ADefaultLibraryMovedToTheTrashGetsTheTrashAlert) {
  Startup startup;
  ASSERT_NO_FATAL_FAILURE(startOnTheDefaultFolder(startup));
  test::writeText(startup.library / "items" / "kept.txt", "kept");
  test::moveToTrashAsTheDesktopDoes(startup.library);
  ASSERT_FALSE(fs::exists(startup.library));

  auto model = startup.open();
  int continued = 0;
  ASSERT_NO_FATAL_FAILURE(expectTheTrashAlert(startup, *model, continued));
  EXPECT_FALSE(model->didStartMaintenance());
  press(startup.alerts[0], "デフォルトの保存先に戻す");
  EXPECT_EQ(continued, 1);
  model.reset();

  auto fresh = startup.open();
  EXPECT_FALSE(fresh->bookmarkResolveFailure().has_value());
  EXPECT_TRUE(fs::is_directory(startup.library));
  EXPECT_TRUE(fresh->ensureWritableForIngest());
}

// A default library folder removed for good is not made again unasked either: the library is
// pending, and its own alert says the folder cannot be found and offers to make a new, empty
// library there at once, to choose the folder again or to quit. Making it opens it without a
// restart: the folder, its lock, the load and the maintenance.
TEST(LibraryStartupBookmark, ADefaultLibraryRemovedForGoodIsMadeAgainAtOnceWhenAsked) {
  Startup startup;
  ASSERT_NO_FATAL_FAILURE(startOnTheDefaultFolder(startup));
  fs::remove_all(startup.library);
  auto model = startup.open();
  EXPECT_EQ(model->bookmarkResolveFailure(),
            std::optional<std::string>("デフォルトのライブラリフォルダが見つかりません"));
  EXPECT_TRUE(model->libraryFolderIsMissing());
  EXPECT_FALSE(fs::exists(startup.library));
  EXPECT_FALSE(model->ensureWritableForIngest());
  EXPECT_EQ(model->warningMessage(),
            "ライブラリフォルダが見つからないため、取り込みできません。新しいライブラリを作るか、フォルダを選び直してください。");
  int continued = 0;
  model->presentBookmarkAlertIfNeeded([&continued] { ++continued; });
  ASSERT_TRUE(test::waitUntil([&] { return !startup.alerts.empty(); }));
  ASSERT_EQ(startup.alerts.size(), 1u);
  EXPECT_EQ(startup.alerts[0].title, "ライブラリフォルダが見つかりません");
  EXPECT_NE(startup.alerts[0].message.find(startup.library.string()), std::string::npos);
  EXPECT_EQ(buttonTitles(startup.alerts[0]),
            (std::vector<std::string>{"新しいライブラリを作る", "フォルダを選び直す", "終了"}));
  EXPECT_FALSE(model->libraryIsInTrash());

  press(startup.alerts[0], "新しいライブラリを作る");
  EXPECT_EQ(continued, 1);
  EXPECT_FALSE(model->libraryFolderIsMissing());
  EXPECT_FALSE(model->bookmarkResolveFailure().has_value());
  EXPECT_TRUE(fs::is_directory(startup.library));
  EXPECT_TRUE(fs::exists(startup.lockFile()));
  EXPECT_EQ(model->warningMessage(), "デフォルトの保存先に新しい空のライブラリを作りました。");
  EXPECT_TRUE(test::waitUntil([&] { return model->didStartMaintenance() && !model->isReloading(); }));
  EXPECT_TRUE(model->ensureWritableForIngest());
  // Asked again (the page's button after the alert's), it finds nothing missing.
  EXPECT_FALSE(model->makeNewLibraryInMissingDefaultFolder());

  // The next start opens the new library as the default one, with no question.
  model.reset();
  startup.alerts.clear();
  auto reopened = startup.open();
  EXPECT_FALSE(reopened->bookmarkResolveFailure().has_value());
  EXPECT_FALSE(reopened->libraryFolderIsMissing());
}

// Where the folder cannot be made, the library stays pending and the error says why.
TEST(LibraryStartupBookmark, ANewDefaultLibraryThatCannotBeMadeLeavesTheLibraryPending) {
  Startup startup;
  ASSERT_NO_FATAL_FAILURE(startOnTheDefaultFolder(startup));
  fs::remove_all(startup.library);
  auto model = startup.open();
  ASSERT_TRUE(model->libraryFolderIsMissing());
  // A file where the folder would go.
  test::writeText(startup.library, "in the way");
  EXPECT_FALSE(model->makeNewLibraryInMissingDefaultFolder());
  EXPECT_TRUE(model->libraryFolderIsMissing());
  ASSERT_TRUE(model->errorMessage().has_value());
  EXPECT_EQ(model->errorMessage()->rfind("ライブラリフォルダを作成できません: ", 0), 0u);
  EXPECT_FALSE(model->ensureWritableForIngest());
  fs::remove(startup.library);
}

TEST(LibraryStartupBookmark, TheLibraryFolderAlertOffersReselectDefaultAndQuit) {
  const auto pendingStartup = [](Startup& startup) {
    fs::create_directories(startup.library);
    startup.defaults.setData(LibraryBookmarkStore::bookmarkKey, {0xff});
    startup.isWritable = [](const fs::path&) { return false; };
  };
  const std::vector<std::string> buttons = {"フォルダを選び直す", "デフォルトの保存先に戻す", "終了"};
  {
    Startup startup;
    pendingStartup(startup);
    auto model = startup.open();
    int continued = 0;
    model->presentBookmarkAlertIfNeeded([&] { ++continued; });
    ASSERT_EQ(startup.alerts.size(), 1u);
    EXPECT_EQ(startup.alerts[0].title, "ライブラリフォルダへのアクセスを確認できません");
    EXPECT_EQ(buttonTitles(startup.alerts[0]), buttons);
    press(startup.alerts[0], "デフォルトの保存先に戻す");
    EXPECT_EQ(continued, 1);
    EXPECT_FALSE(LibraryBookmarkStore::hasBookmark(startup.defaults));
    EXPECT_FALSE(AppSettings::libraryLocationPath(startup.defaults));
    EXPECT_EQ(model->warningMessage(), "デフォルトの保存先に戻しました。次回起動から反映されます。");
    // The running library stays pending until the next launch.
    EXPECT_FALSE(model->ensureWritableForIngest());
  }
  {
    Startup startup;
    pendingStartup(startup);
    auto model = startup.open();
    int continued = 0;
    model->presentBookmarkAlertIfNeeded([&] { ++continued; });
    press(startup.alerts.at(0), "フォルダを選び直す");
    ASSERT_EQ(startup.panels.size(), 1u);
    EXPECT_TRUE(startup.panels[0].canCreateFolders);
    EXPECT_EQ(continued, 0);
    const fs::path chosen = startup.folder / "Elsewhere";
    startup.panels[0].chosen(chosen);
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(fs::is_directory(chosen / "MyLibrary.library"));
    EXPECT_EQ(AppSettings::libraryLocationPath(startup.defaults), chosen / "MyLibrary.library");
    EXPECT_EQ(LibraryBookmarkStore::resolveAndBeginAccess(startup.defaults),
              LibraryBookmarkStore::ResolveResult::resolved(chosen / "MyLibrary.library", false));
    EXPECT_EQ(model->warningMessage(), "保存先フォルダを選び直しました。次回起動から反映されます。");
  }
  {
    Startup startup;
    pendingStartup(startup);
    auto model = startup.open();
    model->presentBookmarkAlertIfNeeded();
    press(startup.alerts.at(0), "終了");
    EXPECT_EQ(startup.terminations, 1);
  }
}

TEST(LibraryStartupBookmark, AdoptingAPreviousLibraryNeedsItsFolder) {
  struct Case {
    const char* name;
    fs::path chosen;
    // The folders that exist before the choice.
    std::vector<fs::path> existing;
    std::optional<fs::path> stored;
  };
  const Case cases[] = {
      {"the library folder itself", "old/MyLibrary.library", {"old/MyLibrary.library"},
       "old/MyLibrary.library"},
      {"a folder holding one", "old", {"old/MyLibrary.library"}, "old/MyLibrary.library"},
      {"a folder without one", "empty", {"empty"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Startup startup;
    auto model = startup.open();
    const std::optional<fs::path> before = AppSettings::libraryLocationPath(startup.defaults);
    for (const fs::path& folder : c.existing) fs::create_directories(startup.folder / folder);
    model->chooseLegacyLibraryFolder();
    ASSERT_EQ(startup.panels.size(), 1u);
    EXPECT_FALSE(startup.panels[0].canCreateFolders);
    startup.panels[0].chosen(startup.folder / c.chosen);
    if (c.stored) {
      EXPECT_EQ(AppSettings::libraryLocationPath(startup.defaults), startup.folder / *c.stored);
      EXPECT_EQ(model->warningMessage(), "以前のライブラリを使います（次回起動から反映）。");
    } else {
      EXPECT_EQ(AppSettings::libraryLocationPath(startup.defaults), before);
      EXPECT_FALSE(LibraryBookmarkStore::hasBookmark(startup.defaults));
      EXPECT_NE(model->warningMessage()->find("MyLibrary.library"), std::string::npos);
    }
  }
}

// ---- A second running copy and the order of the alerts ----

TEST(LibraryStartupAlerts, TheSecondInstanceAlertHasOneOrTwoChoices) {
  for (const bool knownBeforeStartup : {true, false}) {
    // Both copies use this library: one way out, and the lock alert does not follow. A copy
    // the session bus could not hand this launch to is known only as the live holder of the
    // library's lock, and there is nothing to bring to the front.
    SCOPED_TRACE(knownBeforeStartup ? "known before start-up" : "known by its lock alone");
    Startup startup;
    if (knownBeforeStartup) startup.withOtherInstance();
    fs::create_directories(startup.library);
    LibraryLock holder(startup.library);
    holder.acquire(test::thisMachinesLockRecord(static_cast<std::int32_t>(::getpid())));
    const std::string record = test::fileText(startup.lockFile());
    auto model = startup.open();
    model->presentDuplicateInstanceAlertIfNeeded(
        [&] { model->presentStartupLockAlertIfNeeded(); });
    ASSERT_EQ(startup.alerts.size(), 1u);
    EXPECT_EQ(startup.alerts[0].title, "Kavenna はすでに起動しています");
    EXPECT_NE(startup.alerts[0].message.find("同じ保存先ライブラリを使用中"), std::string::npos);
    EXPECT_EQ(buttonTitles(startup.alerts[0]),
              (std::vector<std::string>{"こちらを終了して既存の方を表示"}));
    press(startup.alerts[0], "こちらを終了して既存の方を表示");
    EXPECT_EQ(startup.activations, knownBeforeStartup ? 1 : 0);
    EXPECT_EQ(startup.terminations, 1);
    model->presentStartupLockAlertIfNeeded();
    EXPECT_EQ(startup.alerts.size(), 1u);
    EXPECT_EQ(test::fileText(startup.lockFile()), record);
  }
  {
    Startup startup;
    startup.withOtherInstance();
    auto model = startup.open();
    int continued = 0;
    model->presentDuplicateInstanceAlertIfNeeded([&] { ++continued; });
    ASSERT_EQ(startup.alerts.size(), 1u);
    EXPECT_EQ(buttonTitles(startup.alerts[0]),
              (std::vector<std::string>{"こちらを終了して既存の方を表示", "このまま起動"}));
    press(startup.alerts[0], "このまま起動");
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(startup.terminations, 0);
    EXPECT_EQ(startup.activations, 0);
  }
  {
    // A copy that has ended meanwhile is not mentioned.
    Startup startup;
    startup.otherInstance = OtherRunningInstance{.pid = std::numeric_limits<std::int32_t>::max()};
    auto model = startup.open();
    int continued = 0;
    model->presentDuplicateInstanceAlertIfNeeded([&] { ++continued; });
    EXPECT_TRUE(startup.alerts.empty());
    EXPECT_EQ(continued, 1);
  }
}

TEST(LibraryStartupAlerts, TheThreeAlertsComeInOrderEachOnce) {
  Startup startup;
  startup.withOtherInstance();
  fs::create_directories(startup.library);
  startup.defaults.setData(LibraryBookmarkStore::bookmarkKey, {0xff});
  startup.isWritable = [](const fs::path&) { return false; };
  startup.writeLockFile(anotherMachinesRecord().toJSON().dump());
  auto model = startup.open();
  int chainEnds = 0;
  const auto chain = [&] {
    model->presentDuplicateInstanceAlertIfNeeded([&] {
      model->presentBookmarkAlertIfNeeded(
          [&] { model->presentStartupLockAlertIfNeeded([&] { ++chainEnds; }); });
    });
  };
  chain();
  ASSERT_EQ(startup.alerts.size(), 1u);
  startup.alerts[0].dismissed();  // Closed without a choice: the start goes on.
  ASSERT_EQ(startup.alerts.size(), 2u);
  EXPECT_EQ(startup.alerts[1].title, "ライブラリフォルダへのアクセスを確認できません");
  startup.alerts[1].dismissed();
  ASSERT_EQ(startup.alerts.size(), 3u);
  EXPECT_EQ(startup.alerts[2].title, "このライブラリは別のウインドウ/コンピュータで開かれています");
  EXPECT_EQ(chainEnds, 0);
  press(startup.alerts[2], "終了");
  EXPECT_EQ(startup.terminations, 1);
  EXPECT_EQ(chainEnds, 0);
  // Asking again shows nothing more.
  chain();
  EXPECT_EQ(startup.alerts.size(), 3u);
  EXPECT_EQ(chainEnds, 1);
}

TEST(LibraryStartupBookmark, OnlyALaunchWithNothingStoredIsTheFirst) {
  struct Case {
    const char* name;
    std::function<void(Startup&)> setUp;
    bool firstLaunch;
  };
  const Case cases[] = {
      {"nothing stored", [](Startup& s) { AppSettings::setLibraryLocationPath(std::nullopt, s.defaults); },
       true},
      {"a stored location", [](Startup&) {}, false},
      {"a stored bookmark",
       [](Startup& s) {
         AppSettings::setLibraryLocationPath(std::nullopt, s.defaults);
         fs::create_directories(AppSettings::defaultLibraryURL());
         ASSERT_TRUE(
             LibraryBookmarkStore::saveBookmark(AppSettings::defaultLibraryURL(), s.defaults));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Startup startup;
    c.setUp(startup);
    auto model = startup.open();
    EXPECT_EQ(model->isTrueFirstLaunch(), c.firstLaunch);
  }
}

// ---- The maintenance after the first load ----

TEST(LibraryStartupMaintenance, OldTemporaryFilesGoAndRecentOnesStay) {
  Startup startup;
  const fs::path items = startup.library / "items";
  fs::create_directories(items);
  const fs::path old = items / ".tmp-left-by-a-crash";
  const fs::path recent = items / ".tmp-being-written";
  std::ofstream(old) << "x";
  std::ofstream(recent) << "x";
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(2));
  auto model = startup.open();
  EXPECT_TRUE(model->didStartMaintenance());
  ASSERT_TRUE(test::waitUntil([&] { return !model->isEditingLibrary(); }));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(recent));
}

// The standard file manager, except that the first walk with a budget (the sweep of temporary
// files) waits at its first folder until its stop is requested, or at most `deadline`.
class HeldSweepFileManager : public FileManager {
 public:
  static constexpr std::chrono::seconds deadline{30};

  bool isHolding() const { return holding_; }
  // Whether the held walk was asked to stop; false when the deadline ended the wait.
  bool wasStopped() const { return stopped_; }

  FolderContents budgetedContentsOfDirectoryAt(const RootFolder& root, const fs::path& relative,
                                               std::int64_t budget,
                                               const std::stop_token& stop) override {
    if (!held_.exchange(true)) {
      holding_ = true;
      // Nothing notifies it: only the stop or the deadline ends the wait.
      std::condition_variable_any unnotified;
      std::mutex mutex;
      std::unique_lock lock(mutex);
      unnotified.wait_for(lock, stop, deadline, [] { return false; });
      stopped_ = stop.stop_requested();
      holding_ = false;
    }
    return FileManager::budgetedContentsOfDirectoryAt(root, relative, budget, stop);
  }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> holding_{false};
  std::atomic<bool> stopped_{false};
};

// The view model's end (quitting) ends the sweep of temporary files at its next entry rather than
// waiting for the walk of the whole library.
TEST(LibraryStartupMaintenance, QuittingEndsTheSweepOfTemporaryFiles) {
  Startup startup;
  const fs::path old = startup.library / "items" / ".tmp-left-by-a-crash";
  fs::create_directories(old.parent_path());
  std::ofstream(old) << "x";
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(2));
  HeldSweepFileManager files;
  startup.fileManager = &files;
  auto model = startup.open();
  ASSERT_TRUE(test::waitUntil([&] { return files.isHolding(); }));

  model.reset();
  EXPECT_TRUE(files.wasStopped());
  EXPECT_TRUE(fs::exists(old));
}

// ---- The size warning ----

TEST(LibraryStartupCapacity, WarnsOnlyAboveTheThreshold) {
  constexpr std::int64_t gigabyte = 1'000'000'000;
  struct Case {
    const char* name;
    std::int64_t thresholdGB;
    std::int64_t bytes;
    bool warns;
  };
  const Case cases[] = {
      {"exactly the threshold", 1, gigabyte, false},
      {"one byte more", 1, gigabyte + 1, true},
      {"switched off", 0, 5 * gigabyte, false},
      {"a threshold beyond any byte count",
       std::numeric_limits<std::int64_t>::max() / gigabyte + 1, 5 * gigabyte, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Startup startup;
    startup.defaults.setInteger(AppSettings::libraryCapacityWarningGBKey, c.thresholdGB);
    fs::create_directories(startup.library / "items");
    // A sparse file has its full size without taking the room.
    const fs::path big = startup.library / "items" / "big.bin";
    std::ofstream(big).close();
    // The lock file the start writes adds its bytes; the file leaves room for them.
    auto model = startup.open();
    const std::int64_t lockBytes =
        static_cast<std::int64_t>(fs::file_size(startup.lockFile()));
    fs::resize_file(big, static_cast<std::uintmax_t>(c.bytes - lockBytes));
    // The size walk runs at the start; this start saw an empty file, so a second view model
    // is opened once the old one has gone.
    model.reset();
    model = startup.open();
    const bool warned = test::waitUntil(
        [&] { return model->warningMessage().has_value(); }, std::chrono::milliseconds(1500));
    EXPECT_EQ(warned, c.warns) << model->warningMessage().value_or("");
  }
}

}  // namespace
}  // namespace kvn
