// The start-up road of the library view model: the library folder's bookmark, the pending
// state, the folder's creation, the library lock, the maintenance after the first load, the
// size warning, the three start-up alerts and the two folder panels.
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <glib.h>

#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNCore/Storage/LibraryLockPolicy.hpp"
#include "KVNCore/Storage/LibraryUsage.hpp"
#include "KVNCore/Storage/TrashedFolderLocator.hpp"
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Base/MachineIdentity.hpp"
#include "KVNPlatform/Base/ProcessLiveness.hpp"
#include "KVNPlatform/Tasks/BackgroundPriority.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/Library/ErrorDescription.hpp"
#include "KavennaApp/Library/LibraryEditQueue.hpp"
#include "KavennaApp/Library/LibrarySnapshot.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppLog.hpp"
#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn {

namespace {

namespace fs = std::filesystem;

bool accessAllowsWriting(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

std::string userFacingDate(Date date) {
  return UserFacingDateFormat::dateTimeFormatter().string(date);
}

// The version this build records in the lock file.
std::string applicationVersion() {
  const std::string version = KVN_APP_VERSION;
  return version.empty() ? std::string("dev") : version;
}

// A folder's last name, also for a path given with a trailing separator.
fs::path lastComponent(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();
  return name;
}

}  // namespace

// ---- The road ----

void LibraryViewModel::openLibraryAtStartup() {
  const Logger& log = AppLog::store();
  std::optional<std::string> failure;
  bool inTrash = false;

  const LibraryBookmarkStore::ResolveResult bookmark =
      LibraryBookmarkStore::resolveAndBeginAccess(services_.defaults);
  switch (bookmark.resultCase) {
    case LibraryBookmarkStore::ResolveResult::Case::resolved:
      // A folder moved or renamed since the last launch is followed without a question.
      if (configuredLibraryURL().native() != bookmark.url.native()) {
        AppSettings::setLibraryLocationPath(bookmark.url, services_.defaults);
        log.error(
            KVNLocalization::text("bookmark "
                                  "が指す実体パスへ実効保存先を追従しました（フォルダ改名/"
                                  "移動を自動追従。ADR-056 指摘 2）"));
      }
      if (bookmark.isStale) {
        if (LibraryBookmarkStore::saveBookmark(bookmark.url, services_.defaults)) {
          log.error(KVNLocalization::text(
              "stale な bookmark を scope "
              "生存中に再生成しました（改名/移動を自動追従・選び直し不要。ADR-056 指摘 2）"));
        } else {
          log.error(KVNLocalization::text(
              "stale な bookmark "
              "の再生成に失敗しました（アクセスは継続。次回起動時に選び直しになり得る）"));
        }
      }
      if (LibraryPathPolicy::isInTrash(bookmark.url)) {
        log.error(KVNLocalization::text("ライブラリフォルダがゴミ箱の中にあります（保留）"));
        inTrash = true;
      }
      break;
    case LibraryBookmarkStore::ResolveResult::Case::failed:
      log.error(KVNLocalization::text("ライブラリフォルダへのアクセスを確認できません（保留）: %@",
                                      {LogPrivacy::value(bookmark.reason)}));
      failure = bookmark.reason;
      break;
    case LibraryBookmarkStore::ResolveResult::Case::noBookmark:
      break;
  }

  const fs::path library = configuredLibraryURL();
  // A bookmark that no longer resolves is given up only when the folder it stood for can be
  // used as it is; otherwise the library stays pending, so that an empty library is never made
  // in place of one that is merely out of reach.
  if (failure && hasRealAccess(library)) {
    log.error(KVNLocalization::text(
        "bookmark の resolve には失敗しましたが、保存先へ実アクセス可能なため続行します（bookmark "
        "を破棄・ログのみ。ADR-056 指摘 5）"));
    LibraryBookmarkStore::clearBookmark(services_.defaults);
    failure.reset();
  }
  // The default folder has no bookmark: a start that misses the default folder it opened
  // before stays pending like one whose bookmark fails, rather than making an empty library in
  // its place.
  std::optional<TrashedFolderLocator::Folder> knownFolder =
      LibraryBookmarkStore::bookmarkedFolder(services_.defaults);
  if (bookmark.resultCase == LibraryBookmarkStore::ResolveResult::Case::noBookmark &&
      !AppSettings::libraryLocationPath(services_.defaults)) {
    knownFolder = LibraryBookmarkStore::rememberedDefaultFolder(services_.defaults);
    std::error_code error;
    if (knownFolder && knownFolder->path.lexically_normal() == library.lexically_normal() &&
        !fs::exists(fs::symlink_status(library, error))) {
      log.error(KVNLocalization::text("デフォルトのライブラリフォルダが見つかりません（保留）"));
      failure = KVNLocalization::text("デフォルトのライブラリフォルダが見つかりません");
      libraryFolderIsMissing_ = true;
    }
  }
  if (inTrash) {
    failure = KVNLocalization::text("ライブラリフォルダがゴミ箱の中にあります");
    libraryIsInTrash_ = true;
    libraryFolderIsMissing_ = false;
  }
  // A folder moved to the Trash has left its path, and its bookmark fails like that of a folder
  // that was deleted; the Trash tells the two apart.
  if (failure && !inTrash) lookForTheLibraryInTheTrash(knownFolder);

  FileManager& files = services_.fileManager ? *services_.fileManager : FileManager::standard();
  store_ = std::make_unique<LibraryStore>(library, files);
  siteStore_ = std::make_unique<SiteStore>(library, files);
  bookmarkResolveFailure_ = failure;

  if (!services_.takesLibraryAtStartup) return;
  if (!bookmarkResolveFailure_) {
    try {
      store_->ensureLibraryExists();
      if (!AppSettings::libraryLocationPath(services_.defaults)) {
        LibraryBookmarkStore::rememberDefaultFolder(library, services_.defaults);
      }
    } catch (...) {
      setErrorMessage(KVNLocalization::text("ライブラリフォルダを作成できません: %@",
                                            {ErrorDescription::of(std::current_exception())}));
    }
  }
  acquireLibraryLock(library);
}

void LibraryViewModel::lookForTheLibraryInTheTrash(
    const std::optional<TrashedFolderLocator::Folder>& folder) {
  std::error_code error;
  if (!folder || fs::exists(fs::symlink_status(folder->path, error))) return;
  isLookingInTrash_ = true;
  // A Trash may hold many thousands of entries: the walk runs on a thread of its own.
  trashLookup_ = std::jthread([self = std::weak_ptr<LibraryViewModel*>(self_), folder = *folder,
                               dataFolder = fs::path(g_get_user_data_dir())](std::stop_token stop) {
    BackgroundPriority::lowerCurrentThread();
    const bool found = TrashedFolderLocator::find(folder, dataFolder, stop).has_value();
    if (stop.stop_requested()) return;
    postToMainContext([self, found] {
      if (const auto model = self.lock(); model && *model) (*model)->finishTrashLookup(found);
    });
  });
}

void LibraryViewModel::finishTrashLookup(bool found) {
  isLookingInTrash_ = false;
  if (found && bookmarkResolveFailure_ && !libraryIsInTrash_) {
    AppLog::store().error(KVNLocalization::text("ライブラリフォルダがゴミ箱の中にあります（保留）"));
    bookmarkResolveFailure_ = KVNLocalization::text("ライブラリフォルダがゴミ箱の中にあります");
    libraryIsInTrash_ = true;
    libraryFolderIsMissing_ = false;
    publish(Property::libraryFolderState);
  }
  if (bookmarkAlertAfterTrashLookup_) {
    std::function<void()> next = std::move(*bookmarkAlertAfterTrashLookup_);
    bookmarkAlertAfterTrashLookup_.reset();
    presentBookmarkAlertIfNeeded(std::move(next));
  }
}

bool LibraryViewModel::hasRealAccess(const fs::path& url) const {
  // Only the folder itself counts: a missing folder whose parent could be written would be
  // made anew, empty, in place of a library that is merely out of reach.
  std::error_code error;
  if (!fs::is_directory(url, error)) return false;
  return services_.isWritable ? services_.isWritable(url) : accessAllowsWriting(url);
}

bool LibraryViewModel::isTrueFirstLaunch() const {
  return hasLoaded_ && snapshot_->items()->empty() &&
         !AppSettings::libraryLocationPath(services_.defaults) &&
         !LibraryBookmarkStore::hasBookmark(services_.defaults);
}

// ---- The lock ----

void LibraryViewModel::acquireLibraryLock(const fs::path& libraryURL) {
  const Logger& log = AppLog::store();
  FileManager& files = services_.fileManager ? *services_.fileManager : FileManager::standard();
  libraryLock_ = std::make_unique<LibraryLock>(libraryURL, files);
  const std::optional<std::string> machineID = MachineIdentity::machineID();
  currentLockInfo_ = LibraryLockInfo{
      .pid = static_cast<std::int32_t>(::getpid()),
      .hostName = MachineIdentity::hostName(),
      .launchedAt = services_.clock(),
      .appVersion = applicationVersion(),
      .machineID = machineID,
  };

  const std::optional<LibraryLockInfo> existing = libraryLock_->readExistingLock();
  const LibraryLockPolicy::Decision decision = LibraryLockPolicy::assess(
      existing, currentLockInfo_->pid, currentLockInfo_->hostName,
      ProcessLiveness::isProcessAlive, machineID,
      existing ? libraryLock_->probeFileLock() : LibraryLockPolicy::FileLockState::unknown);
  using Kind = LibraryLockPolicy::Decision::Kind;
  switch (decision.kind) {
    case Kind::inUseSameHost:
      startupLockConflict_ =
          StartupLockConflict{StartupLockConflict::Kind::sameHost, decision.record};
      log.error(
          KVNLocalization::text("ライブラリはこのコンピュータの別プロセスが使用中です（pid "
                                "%lld）。多重起動のため終了します",
                                {decision.record->pid}));
      break;
    case Kind::possiblyInUseOtherHost:
      startupLockConflict_ =
          StartupLockConflict{StartupLockConflict::Kind::otherHost, decision.record};
      log.error(
          KVNLocalization::text("ライブラリに別ホストのロックがあります（%@）。クラウド同期の 2 "
                                "台目の可能性があるためユーザー判断に委ねます",
                                {LogPrivacy::value(decision.record->hostName)}));
      break;
    case Kind::acquire:
      writeLibraryLock(*currentLockInfo_);
      break;
    case Kind::takeOverStale:
      log.error(KVNLocalization::text(
          "stale なライブラリロックを奪取します（前回が正常終了しなかった可能性。pid "
          "%lld・%@・%@）",
          {decision.record->pid, decision.record->appVersion,
           KVNDateFormat::string(decision.record->launchedAt)}));
      writeLibraryLock(*currentLockInfo_);
      break;
  }
}

bool LibraryViewModel::writeLibraryLock(const LibraryLockInfo& info) {
  if (bookmarkResolveFailure_) {
    AppLog::store().error(
        KVNLocalization::text("保存先 bookmark "
                              "が保留中のため、ライブラリロックの書き込みをスキップします（保留の一"
                              "貫性。ADR-056 指摘 12）"));
    return false;
  }
  if (!libraryLock_) {
    startupLockConflict_ = StartupLockConflict{StartupLockConflict::Kind::lockUnavailable};
    return false;
  }
  try {
    libraryLock_->acquire(info);
    return true;
  } catch (...) {
    startupLockConflict_ = StartupLockConflict{StartupLockConflict::Kind::lockUnavailable};
    AppLog::store().error(
        KVNLocalization::text("ライブラリロックを取得できないため書き込みを開始しません: %@",
                              {LogPrivacy::value(ErrorDescription::of(std::current_exception()))}));
    return false;
  }
}

void LibraryViewModel::releaseLibraryLock() {
  if (libraryLock_ && currentLockInfo_) {
    libraryLock_->releaseIfOwned(currentLockInfo_->pid, currentLockInfo_->hostName);
  }
}

void LibraryViewModel::takeOverLibraryLockAndContinue(const std::function<void()>& next) {
  const auto proceed = [next] {
    if (next) next();
  };
  if (!startupLockConflict_ || startupLockConflict_->kind != StartupLockConflict::Kind::otherHost ||
      !currentLockInfo_) {
    proceed();
    return;
  }
  const Logger& log = AppLog::store();
  if (bookmarkResolveFailure_) {
    log.error(KVNLocalization::text(
        "別ホストのロックを引き継ぐ意思を受け付けましたが、保存先 bookmark "
        "が保留中のため書き込みは開始しません（保留の一貫性。ADR-056 指摘 12）"));
    proceed();
    return;
  }
  log.error(KVNLocalization::text(
      "ユーザー操作により別ホストのライブラリロックを引き継ぎます（%@ → このコンピュータ）",
      {LogPrivacy::value(startupLockConflict_->holder ? startupLockConflict_->holder->hostName
                                                      : "")}));
  if (!writeLibraryLock(*currentLockInfo_)) {
    // The conflict is now lockUnavailable: its alert is shown on the next turn and ends the
    // program.
    didPresentLockAlert_ = false;
    postToMainContext([self = std::weak_ptr<LibraryViewModel*>(self_), next] {
      if (const auto model = self.lock(); model && *model) {
        (*model)->presentStartupLockAlertIfNeeded(next);
      }
    });
    return;
  }
  startupLockConflict_.reset();
  // Before the first load has ended, the load's end starts the maintenance.
  if (hasLoaded_) runStartupMaintenanceIfNeeded();
  proceed();
}

// ---- After the first load ----

void LibraryViewModel::runStartupMaintenanceIfNeeded() {
  if (didStartMaintenance_ || !services_.takesLibraryAtStartup) return;
  if (startupLockConflict_ || bookmarkResolveFailure_) return;
  runStartupMaintenance();
}

void LibraryViewModel::runStartupMaintenance() {
  didStartMaintenance_ = true;
  // The sweep walks the whole library, so it runs on the edit worker, before any later edit;
  // quitting ends it at its next entry.
  editQueue_->enqueue([store = *store_, stop = editQueue_->stopToken()] {
    store.sweepStaleTemporaryFiles(staleTemporaryFileAge, stop);
    return std::function<void()>();
  });
  stripLegacyAutoTags();
  if (services_.startBackgroundServices) services_.startBackgroundServices();
  checkLibraryCapacity();
}

void LibraryViewModel::checkLibraryCapacity() {
  const std::int64_t threshold = AppSettings::libraryCapacityWarningGB(services_.defaults);
  if (threshold < 1) return;
  // A threshold beyond what a byte count can hold is one no library reaches.
  if (threshold > std::numeric_limits<std::int64_t>::max() / bytesPerGigabyte) return;
  const std::int64_t limit = threshold * bytesPerGigabyte;
  const fs::path library = configuredLibraryURL();
  FileManager* files = services_.fileManager;
  // The walk may take long on a large library; it runs on a thread of its own, so neither the
  // main loop nor the edits wait for it. The view model stops it when it goes, and a stopped
  // walk's partial count is dropped.
  capacityCheck_ = std::jthread([self = std::weak_ptr<LibraryViewModel*>(self_), library, files,
                                 limit, threshold](std::stop_token stop) {
    BackgroundPriority::lowerCurrentThread();
    const std::int64_t size =
        LibraryUsage::directorySize(library, files ? *files : FileManager::standard(), stop);
    if (stop.stop_requested() || size <= limit) return;
    postToMainContext([self, size, threshold] {
      const auto model = self.lock();
      if (!model || !*model) return;
      (*model)->setWarningMessage(KVNLocalization::text(
          "ライブラリの容量が %@ に達しています（警告の設定: %lld GB）。設定の保持世代数の上限や世代のロック"
          "の見直しで間引けます。",
          {LibraryUsage::displayText(size), threshold}));
    });
  });
}

// ---- The start-up alerts ----

void LibraryViewModel::requestTermination() {
  if (services_.terminate) services_.terminate();
}

void LibraryViewModel::presentDuplicateInstanceAlertIfNeeded(std::function<void()> next) {
  const auto proceed = [next] {
    if (next) next();
  };
  std::optional<OtherRunningInstance> other = services_.otherInstance;
  // A copy on the same session bus takes this launch's request before any library is opened,
  // so a copy found here is one the bus could not reach (this launch has no session bus, or
  // runs in another session): the live process of this machine that holds this library's lock.
  // It cannot be brought to the front from here.
  if (!other && startupLockConflict_ &&
      startupLockConflict_->kind == StartupLockConflict::Kind::sameHost &&
      startupLockConflict_->holder) {
    other = OtherRunningInstance{.pid = startupLockConflict_->holder->pid};
  }
  if (didPresentDuplicateInstanceAlert_ || !other || !ProcessLiveness::isProcessAlive(other->pid)) {
    proceed();
    return;
  }
  didPresentDuplicateInstanceAlert_ = true;
  const auto showOtherAndQuit = [this] {
    if (services_.otherInstance && services_.otherInstance->activate) {
      services_.otherInstance->activate();
    }
    requestTermination();
  };
  StartupAlert alert{.title = KVNLocalization::text("Kavenna はすでに起動しています")};
  const std::string showOther = KVNLocalization::text("こちらを終了して既存の方を表示");
  if (startupLockConflict_ && startupLockConflict_->kind == StartupLockConflict::Kind::sameHost) {
    // Both copies use this library: this one must end, and the lock alert would say it again.
    didPresentLockAlert_ = true;
    alert.message = KVNLocalization::text(
        "同じアプリがもう 1 つ起動されました。同じ保存先ライブラリを使用中のため、同時に開くと保存データが"
        "壊れる恐れがあります。こちらは終了するので、先に起動している方を使ってください。");
    alert.buttons = {{showOther, showOtherAndQuit}};
    alert.dismissed = showOtherAndQuit;
  } else {
    alert.message = KVNLocalization::text(
        "同じアプリがもう 1 つ起動されました。通常は先に起動している方を使ってください。特に保存先の変更"
        "直後は、再起動前の旧インスタンスと新インスタンスで保存先が異なり、取り込み結果が分かれてしまいます。");
    alert.buttons = {{showOther, showOtherAndQuit},
                     {KVNLocalization::text("このまま起動"), proceed}};
    alert.dismissed = proceed;
  }
  startupAlertRequested_.emit(alert);
}

void LibraryViewModel::presentBookmarkAlertIfNeeded(std::function<void()> next) {
  const auto proceed = [next] {
    if (next) next();
  };
  if (!bookmarkResolveFailure_ || didPresentBookmarkAlert_) {
    proceed();
    return;
  }
  if (isLookingInTrash_) {
    // Which alert it is depends on the answer; the walk takes a moment at most.
    bookmarkAlertAfterTrashLookup_ = std::move(next);
    return;
  }
  didPresentBookmarkAlert_ = true;
  if (libraryFolderIsMissing_) {
    presentMissingDefaultFolderAlert(std::move(next));
    return;
  }
  StartupAlert alert;
  if (libraryIsInTrash_) {
    alert.title = KVNLocalization::text("ライブラリフォルダがゴミ箱の中にあります");
    alert.message = KVNLocalization::text(
        "ライブラリの保存先フォルダがゴミ箱に入っています。ゴミ箱を空にするとキャプチャデータがすべて失われ"
        "ます。ファイルマネージャでフォルダをゴミ箱から元の場所へ戻したうえで「フォルダを選び直す」で指定し"
        "直すか、デフォルトの保存先（アプリ内の標準フォルダ）に戻してください。現在の内容は表示のみ可能です。");
  } else {
    alert.title = KVNLocalization::text("ライブラリフォルダへのアクセスを確認できません");
    alert.message = KVNLocalization::text(
        "保存先フォルダのアクセス権を確認できませんでした（%@）。フォルダが移動・改名・削除された可能性が"
        "あります。現在の内容は表示のみ可能です。次のいずれかを選んでください。",
        {*bookmarkResolveFailure_});
  }
  alert.buttons = {
      {KVNLocalization::text("フォルダを選び直す"), [this, next] { reselectLibraryFolder(next); }},
      {KVNLocalization::text("デフォルトの保存先に戻す"),
       [this, proceed] {
         LibraryBookmarkStore::clearBookmark(services_.defaults);
         AppSettings::setLibraryLocationPath(std::nullopt, services_.defaults);
         // The default folder as it is at the next start is the library, even a new one.
         LibraryBookmarkStore::forgetDefaultFolder(services_.defaults);
         setWarningMessage(
             KVNLocalization::text("デフォルトの保存先に戻しました。次回起動から反映されます。"));
         proceed();
       }},
      {KVNLocalization::text("終了"), [this] { requestTermination(); }},
  };
  alert.dismissed = proceed;
  startupAlertRequested_.emit(alert);
}

void LibraryViewModel::presentMissingDefaultFolderAlert(std::function<void()> next) {
  const auto proceed = [next] {
    if (next) next();
  };
  StartupAlert alert{
      .title = KVNLocalization::text("ライブラリフォルダが見つかりません"),
      .message = KVNLocalization::text(
          "デフォルトの保存先にあったライブラリフォルダ（%@）が見つかりません。削除された可能性があります。"
          "ここに新しい空のライブラリを作るか、ライブラリのあるフォルダを選び直してください。どちらかを選ぶまで"
          "取り込みはできません。",
          {configuredLibraryURL().string()}),
  };
  alert.buttons = {
      {KVNLocalization::text("新しいライブラリを作る"),
       [this, proceed] {
         makeNewLibraryInMissingDefaultFolder();
         proceed();
       }},
      {KVNLocalization::text("フォルダを選び直す"), [this, next] { reselectLibraryFolder(next); }},
      {KVNLocalization::text("終了"), [this] { requestTermination(); }},
  };
  alert.dismissed = proceed;
  startupAlertRequested_.emit(alert);
}

bool LibraryViewModel::makeNewLibraryInMissingDefaultFolder() {
  if (!libraryFolderIsMissing_ || !store_) return false;
  const fs::path library = store_->libraryURL();
  try {
    store_->ensureLibraryExists();
  } catch (...) {
    setErrorMessage(KVNLocalization::text("ライブラリフォルダを作成できません: %@",
                                          {ErrorDescription::of(std::current_exception())}));
    return false;
  }
  AppLog::store().notice(KVNLocalization::text("デフォルトの保存先に新しいライブラリを作りました"));
  LibraryBookmarkStore::rememberDefaultFolder(library, services_.defaults);
  libraryFolderIsMissing_ = false;
  bookmarkResolveFailure_.reset();
  publish(Property::libraryFolderState);
  if (services_.takesLibraryAtStartup) {
    // The lock was left unwritten while the folder was missing; it is taken now as at a start.
    acquireLibraryLock(library);
    if (hasLoaded_) runStartupMaintenanceIfNeeded();
  }
  reload();
  setWarningMessage(KVNLocalization::text("デフォルトの保存先に新しい空のライブラリを作りました。"));
  return true;
}

void LibraryViewModel::reselectLibraryFolder(std::function<void()> done) {
  FolderPanelRequest panel{
      .acceptLabel = KVNLocalization::text("このフォルダを使う"),
      .message = KVNLocalization::text("ライブラリのある（または保存する）フォルダを選んでください"),
      .canCreateFolders = true,
  };
  panel.chosen = [self = std::weak_ptr<LibraryViewModel*>(self_),
                  done = std::move(done)](const std::optional<fs::path>& folder) {
    const auto model = self.lock();
    if (!model || !*model) return;
    if (folder) (*model)->commitReselectedLibraryFolder(*folder);
    if (done) done();
  };
  folderPanelRequested_.emit(panel);
}

void LibraryViewModel::presentStartupLockAlertIfNeeded(std::function<void()> next) {
  const auto proceed = [next] {
    if (next) next();
  };
  if (!startupLockConflict_ || didPresentLockAlert_) {
    proceed();
    return;
  }
  didPresentLockAlert_ = true;
  const auto quit = [this] { requestTermination(); };
  const std::string quitTitle = KVNLocalization::text("終了");
  StartupAlert alert{.dismissed = quit};
  const StartupLockConflict& conflict = *startupLockConflict_;
  switch (conflict.kind) {
    case StartupLockConflict::Kind::sameHost:
      alert.title = KVNLocalization::text("このライブラリは別のウインドウ/コンピュータで開かれています");
      alert.message = KVNLocalization::text(
          "このライブラリはこのコンピュータの別のプロセス（pid %lld・起動 %@）が使用中です。同時に開くと保存"
          "データが壊れる恐れがあるため、このウインドウは終了します。",
          {static_cast<std::int64_t>(conflict.holder->pid),
           userFacingDate(conflict.holder->launchedAt)});
      alert.buttons = {{quitTitle, quit}};
      break;
    case StartupLockConflict::Kind::otherHost:
      alert.title = KVNLocalization::text("このライブラリは別のウインドウ/コンピュータで開かれています");
      alert.message = KVNLocalization::text(
          "別のコンピュータ（%@・起動 %@）がこのライブラリを開いた記録があります。クラウド同期フォルダを 2 台"
          "で開くとデータが壊れる恐れがあります。相手側でアプリが終了している（クラッシュ等）と確信できる場合の"
          "み「このコンピュータで開く」を選んでください。",
          {conflict.holder->hostName, userFacingDate(conflict.holder->launchedAt)});
      alert.buttons = {{quitTitle, quit},
                       {KVNLocalization::text("このコンピュータで開く（ロックを引き継ぐ）"),
                        [this, next] { takeOverLibraryLockAndContinue(next); }}};
      break;
    case StartupLockConflict::Kind::lockUnavailable:
      alert.title = KVNLocalization::text("ライブラリを安全にロックできません");
      alert.message = KVNLocalization::text(
          "同時書き込みによるデータ破損を防ぐため、このウインドウではライブラリを開けません。別のKavennaを"
          "終了し、保存先のアクセス権やロックファイルを確認してから再度起動してください。");
      alert.buttons = {{quitTitle, quit}};
      break;
  }
  startupAlertRequested_.emit(alert);
}

// ---- The folder panels ----

void LibraryViewModel::chooseLegacyLibraryFolder() {
  FolderPanelRequest panel{
      .acceptLabel = KVNLocalization::text("このフォルダを使う"),
      .message = KVNLocalization::text(
          "以前のライブラリ（MyLibrary.library を含むフォルダ、または MyLibrary.library 自体）を選んでください"),
      .canCreateFolders = false,
  };
  panel.chosen = [self = std::weak_ptr<LibraryViewModel*>(self_)](
                     const std::optional<fs::path>& folder) {
    const auto model = self.lock();
    if (folder && model && *model) (*model)->commitLegacyLibraryFolder(*folder);
  };
  folderPanelRequested_.emit(panel);
}

void LibraryViewModel::commitReselectedLibraryFolder(const fs::path& chosen) {
  const fs::path target =
      lastComponent(chosen) == libraryFolderName ? chosen : chosen / libraryFolderName;
  commitBookmarkTarget(
      target, KVNLocalization::text("保存先フォルダを選び直しました。次回起動から反映されます。"));
}

void LibraryViewModel::commitLegacyLibraryFolder(const fs::path& chosen) {
  std::error_code error;
  fs::path target;
  if (lastComponent(chosen) == libraryFolderName) {
    target = chosen;
  } else if (fs::exists(fs::symlink_status(chosen / libraryFolderName, error))) {
    target = chosen / libraryFolderName;
  } else {
    setWarningMessage(KVNLocalization::text(
        "選んだフォルダに「MyLibrary.library」が見つかりませんでした。以前のライブラリのある場所（MyLibrary."
        "library を含むフォルダ）を選んでください。"));
    return;
  }
  commitBookmarkTarget(target, KVNLocalization::text("以前のライブラリを使います（次回起動から反映）。"));
}

void LibraryViewModel::commitBookmarkTarget(const fs::path& target,
                                            const std::string& successMessage) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) {
    setWarningMessage(KVNLocalization::text("選んだフォルダを準備できませんでした（旧設定のままです）: %@",
                                            {error.message()}));
    return;
  }
  // The bookmark is stored first: when it fails, nothing of the old setting has changed.
  if (!LibraryBookmarkStore::saveBookmark(target, services_.defaults)) {
    setWarningMessage(KVNLocalization::text(
        "選んだフォルダのアクセス権（bookmark）を作成できませんでした。設定は変更していません（旧状態を維持）。"
        "もう一度お試しください。"));
    return;
  }
  AppSettings::setLibraryLocationPath(target, services_.defaults);
  setWarningMessage(successMessage);
}

}  // namespace kvn
