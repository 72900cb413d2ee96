#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KVNPlatform/Instance/RunningInstance.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "Support/FileText.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/AnotherMachinesLock.hpp"

extern char** environ;

namespace kvn {
namespace {

// Generous: the first start of a GTK program under a fresh X server loads fonts and themes.
constexpr auto startTimeout = std::chrono::seconds(30);
constexpr auto answerTimeout = std::chrono::seconds(15);

// The real program, started with its own settings and data folders, its output in a file.
class ApplicationProcess {
 public:
  ApplicationProcess(const test::TemporaryDirectory& profile, const std::vector<std::string>& arguments,
                     const std::string& logName)
      : logFile_(profile / logName) {
    std::vector<std::string> argv = {KVN_APP_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "KVN_DEFAULTS_FILE", (profile / "defaults.json").c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_CONFIG_HOME", (profile / "config").c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_DATA_HOME", (profile / "data").c_str(), TRUE);
    // Informational lines (the confirmation being shown) go to standard error too.
    envp = g_environ_setenv(envp, "G_MESSAGES_DEBUG", "com.tavimoro.Kavenna", TRUE);
    envp = g_environ_unsetenv(envp, "G_DEBUG");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // GLib writes informational lines to standard output and warnings to standard error.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    spawned_ = posix_spawn(&pid_, argvPointers[0], &actions, nullptr, argvPointers.data(), envp) == 0;
    posix_spawn_file_actions_destroy(&actions);
    g_strfreev(envp);
  }

  ~ApplicationProcess() {
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool spawned() const { return spawned_; }
  bool running() const { return spawned_ && !exited_; }

  std::string log() const {
    std::ifstream in(logFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Waits for the log to hold `text`.
  bool waitForLog(const std::string& text, std::chrono::seconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The exit status once the process ends within the timeout, -1 otherwise.
  int waitForExit(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  void terminate() {
    if (running()) kill(pid_, SIGTERM);
  }

  // Ends the process at once, as a crash would: nothing of it runs any more.
  void killHard() {
    if (!running()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
  }

  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path logFile_;
  pid_t pid_ = 0;
  bool spawned_ = false;
  bool exited_ = false;
};

bool nameHasOwner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

class KavennaAppProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) GTEST_SKIP() << "needs a session bus (run under scripts/with-display)";
    if (nameHasOwner(bus_, KavennaApp::applicationID)) {
      GTEST_SKIP() << "another copy of the application owns its name on this bus";
    }
  }
  void TearDown() override {
    if (bus_) g_object_unref(bus_);
  }

  bool waitForName(bool owned) {
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (nameHasOwner(bus_, KavennaApp::applicationID) == owned) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Runs a second launch with the arguments; its exit status, -1 when it hangs.
  int launchAgain(const std::vector<std::string>& arguments, const std::string& logName) {
    ApplicationProcess second(profile, arguments, logName);
    if (!second.spawned()) return -1;
    const int status = second.waitForExit(answerTimeout);
    secondLaunchLog = second.log();
    return status;
  }

  test::TemporaryDirectory profile;
  std::string secondLaunchLog;
  GDBusConnection* bus_ = nullptr;
};

TEST_F(KavennaAppProcess, SecondLaunchHandsItsCaptureLinkToTheRunningCopy) {
  ApplicationProcess first(profile, {}, "first.log");
  ASSERT_TRUE(first.spawned());
  ASSERT_TRUE(waitForName(true)) << first.log();

  EXPECT_EQ(launchAgain({"kvn://capture?url=https://example.com/"}, "second.log"), 0)
      << secondLaunchLog;
  EXPECT_TRUE(first.waitForLog("URLスキームの取り込み依頼の確認を表示します: https://example.com",
                               answerTimeout))
      << first.log();
  // The second launch only forwarded the link and showed nothing itself.
  EXPECT_EQ(secondLaunchLog.find("URLスキーム"), std::string::npos) << secondLaunchLog;

  // A refused link is logged by the running copy without its query.
  EXPECT_EQ(launchAgain({"kvn://delete?url=https://example.com/secret"}, "third.log"), 0)
      << secondLaunchLog;
  EXPECT_TRUE(first.waitForLog("URLスキームの受信を拒否しました: kvn://delete", answerTimeout))
      << first.log();
  EXPECT_EQ(first.log().find("secret"), std::string::npos) << first.log();

  first.terminate();
  EXPECT_EQ(first.waitForExit(answerTimeout), 0) << first.log();
  EXPECT_TRUE(waitForName(false));
}

TEST_F(KavennaAppProcess, FirstLaunchWithALinkShowsTheConfirmation) {
  ApplicationProcess first(profile, {"kvn://capture?url=https%3A%2F%2Fexample.com%2Fstart"},
                           "first.log");
  ASSERT_TRUE(first.spawned());
  ASSERT_TRUE(waitForName(true)) << first.log();
  EXPECT_TRUE(first.waitForLog("URLスキームの取り込み依頼の確認を表示します: https://example.com",
                               answerTimeout))
      << first.log();
  first.terminate();
  EXPECT_EQ(first.waitForExit(answerTimeout), 0) << first.log();
}

// ---- The library at start-up: its lock, a second copy, an unconfirmed folder ----

// Waits for a file to appear.
bool waitForFile(const std::filesystem::path& file, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The start-up alert the program logs when it shows one.
std::string shownAlert(const std::string& title) { return "起動時の警告を表示します: " + title; }

class KavennaAppStartupProcess : public KavennaAppProcess {
 protected:
  // The programs show their texts in Japanese, whatever the machine's language.
  void SetUp() override {
    KavennaAppProcess::SetUp();
    std::ofstream(profile / "defaults.json") << "{\"KVNAppLanguage\": \"ja\"}\n";
  }

  // The default library of the profile the programs are started with.
  std::filesystem::path library() const {
    return profile / "data" / "Kavenna" / "MyLibrary.library";
  }
  std::filesystem::path lockFile() const { return library() / LibraryLock::fileName; }
  std::optional<LibraryLockInfo> lockRecord() const {
    return LibraryLock(library()).readExistingLock();
  }
};

TEST_F(KavennaAppStartupProcess, AKilledCopysLockIsTakenOverWithoutAQuestion) {
  {
    ApplicationProcess crashed(profile, {}, "crashed.log");
    ASSERT_TRUE(crashed.spawned());
    ASSERT_TRUE(waitForName(true)) << crashed.log();
    ASSERT_TRUE(waitForFile(lockFile(), answerTimeout));
    ASSERT_EQ(lockRecord()->pid, crashed.pid());
    crashed.killHard();
  }
  ASSERT_TRUE(waitForName(false));
  ApplicationProcess next(profile, {}, "next.log");
  ASSERT_TRUE(next.spawned());
  ASSERT_TRUE(next.waitForLog("stale なライブラリロックを奪取します", startTimeout)) << next.log();
  const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
  while (std::chrono::steady_clock::now() < deadline && lockRecord()->pid != next.pid()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(lockRecord()->pid, next.pid());
  // Give the window time to map: no start-up alert follows.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(next.log().find("起動時の警告を表示します"), std::string::npos) << next.log();
  next.terminate();
  EXPECT_EQ(next.waitForExit(answerTimeout), 0) << next.log();
  // A normal quit removes the lock file.
  EXPECT_FALSE(std::filesystem::exists(lockFile()));
}

TEST_F(KavennaAppStartupProcess, APlainSecondLaunchShowsTheSecondInstanceAlert) {
  ApplicationProcess first(profile, {}, "first.log");
  ASSERT_TRUE(first.spawned());
  ASSERT_TRUE(waitForName(true)) << first.log();
  ASSERT_TRUE(waitForFile(lockFile(), answerTimeout));

  ApplicationProcess second(profile, {}, "second.log");
  ASSERT_TRUE(second.spawned());
  EXPECT_TRUE(second.waitForLog(shownAlert("Kavenna はすでに起動しています"), startTimeout))
      << second.log();
  // Both use one library: the lock alert does not follow, and the lock stays the first's.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(second.log().find(shownAlert("このライブラリは")), std::string::npos) << second.log();
  EXPECT_EQ(lockRecord()->pid, first.pid());
  second.terminate();
  EXPECT_EQ(second.waitForExit(answerTimeout), 0) << second.log();
  EXPECT_TRUE(first.running());
  EXPECT_EQ(lockRecord()->pid, first.pid());

  // What the alert's first button does: the running copy is found and answers activation.
  const std::optional<RunningInstance> running = RunningInstance::find(KavennaApp::applicationID);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->pid(), first.pid());
  EXPECT_TRUE(running->activate());

  first.terminate();
  EXPECT_EQ(first.waitForExit(answerTimeout), 0) << first.log();
}

TEST_F(KavennaAppStartupProcess, AnotherMachinesLockShowsTheLockAlert) {
  std::filesystem::create_directories(library());
  test::writeAnotherMachinesLock(library());
  const std::string record = test::fileText(lockFile());
  ApplicationProcess first(profile, {}, "first.log");
  ASSERT_TRUE(first.spawned());
  EXPECT_TRUE(first.waitForLog(
      shownAlert("このライブラリは別のウインドウ/コンピュータで開かれています"), startTimeout))
      << first.log();
  first.terminate();
  EXPECT_EQ(first.waitForExit(answerTimeout), 0) << first.log();
  // The other machine's record is never touched without the user's word.
  EXPECT_EQ(test::fileText(lockFile()), record);
}

TEST_F(KavennaAppStartupProcess, AnUnconfirmedFolderThatCannotBeWrittenShowsTheFolderAlert) {
  {
    // A folder under /proc, where nobody can create anything, behind a bookmark that no longer
    // resolves.
    UserDefaults defaults(profile / "defaults.json");
    AppSettings::setLibraryLocationPath("/proc/kavenna-missing/MyLibrary.library", defaults);
    defaults.setData(LibraryBookmarkStore::bookmarkKey, {0xff, 0x01});
  }
  ApplicationProcess first(profile, {}, "first.log");
  ASSERT_TRUE(first.spawned());
  EXPECT_TRUE(first.waitForLog(shownAlert("ライブラリフォルダへのアクセスを確認できません"),
                               startTimeout))
      << first.log();
  first.terminate();
  EXPECT_EQ(first.waitForExit(answerTimeout), 0) << first.log();
  // The bookmark is kept for the next start.
  UserDefaults defaults(profile / "defaults.json");
  EXPECT_TRUE(LibraryBookmarkStore::hasBookmark(defaults));
}

}  // namespace
}  // namespace kvn
