#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KVNPlatform/Instance/RunningInstance.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "ProgramWindows.hpp"
#include "Support/AnotherMachinesLock.hpp"
#include "Support/FileAge.hpp"
#include "Support/FileText.hpp"
#include "Support/JapaneseText.hpp"
#include "Support/RealPointer.hpp"
#include "Support/TemporaryDirectory.hpp"

extern char** environ;

namespace kvn {
namespace {

// Generous: the first start of a GTK program under a fresh X server loads fonts and themes, on
// a machine that may be busy with other work.
constexpr auto startTimeout = std::chrono::seconds(60);
constexpr auto answerTimeout = std::chrono::seconds(30);

// Polls `condition` until it holds; false when `timeout` passed first.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// The real program, started with its own settings and data folders, its output in a file;
// through `launcher` (a program that runs it, with its own arguments) and with `environment`
// added when given.
class ApplicationProcess {
 public:
  ApplicationProcess(const test::TemporaryDirectory& profile, const std::vector<std::string>& arguments,
                     const std::string& logName, const std::vector<std::string>& launcher = {},
                     const std::map<std::string, std::string>& environment = {})
      : logFile_(profile / logName) {
    std::vector<std::string> argv = launcher;
    argv.push_back(KVN_APP_BINARY);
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
    for (const auto& [name, value] : environment) {
      envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // GLib writes informational lines to standard output and warnings to standard error.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    spawned_ =
        posix_spawnp(&pid_, argvPointers[0], &actions, nullptr, argvPointers.data(), envp) == 0;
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
    return waitFor([&] { return log().find(text) != std::string::npos; }, timeout);
  }

  // The exit status once the process ends within the timeout, -1 otherwise.
  int waitForExit(std::chrono::seconds timeout) {
    int result = -1;
    waitFor(
        [&] {
          int status = 0;
          if (exited_ || waitpid(pid_, &status, WNOHANG) != pid_) return exited_;
          exited_ = true;
          result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        timeout);
    return result;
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

  // The program's own process: this process, or the one its launcher started; 0 while there
  // is none.
  pid_t programPID() const { return programUnder(pid_); }

 private:
  static pid_t programUnder(pid_t pid) {
    std::error_code error;
    const auto program = std::filesystem::canonical(KVN_APP_BINARY, error);
    const auto image =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && image == program) return pid;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    for (pid_t child = 0; children >> child;) {
      if (const pid_t found = programUnder(child)) return found;
    }
    return 0;
  }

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
  // The programs show their texts, and write their log lines, in Japanese whatever the
  // machine's language, unless a test chooses another.
  void SetUp() override {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) GTEST_SKIP() << "needs a session bus (run under scripts/with-display)";
    if (nameHasOwner(bus_, KavennaApp::applicationID)) {
      GTEST_SKIP() << "another copy of the application owns its name on this bus";
    }
    chooseLanguage("ja");
  }
  void chooseLanguage(const std::string& language) {
    std::ofstream(profile / "defaults.json") << "{\"KVNAppLanguage\": \"" << language << "\"}\n";
  }
  void TearDown() override {
    if (bus_) g_object_unref(bus_);
  }

  bool waitForName(bool owned) {
    return waitFor(
        [&] { return nameHasOwner(bus_, KavennaApp::applicationID) == owned; }, startTimeout);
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

// An English interface logs in English from its start: on a machine without a system bus the
// program cannot hear wakes from sleep and says so at start-up, and its own lines (a capture
// link's confirmation among them) are looked up in the interface language.
TEST_F(KavennaAppProcess, AnEnglishInterfaceLogsNoJapaneseLine) {
  chooseLanguage("en");
  ApplicationProcess first(
      profile, {"kvn://capture?url=https%3A%2F%2Fexample.com%2Fstart"}, "first.log", {},
      {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kavenna-test-system-bus"}});
  ASSERT_TRUE(first.spawned());
  ASSERT_TRUE(waitForName(true)) << first.log();
  EXPECT_TRUE(first.waitForLog("Wakes from sleep cannot be received", answerTimeout))
      << first.log();
  EXPECT_TRUE(first.waitForLog(
      "Showing the confirmation of a capture request of the URL scheme: https://example.com",
      answerTimeout))
      << first.log();
  first.terminate();
  EXPECT_EQ(first.waitForExit(answerTimeout), 0) << first.log();
  std::istringstream lines(first.log());
  for (std::string line; std::getline(lines, line);) {
    if (line.find(Logger::subsystem) == std::string::npos) continue;
    EXPECT_FALSE(test::containsJapanese(line)) << line;
  }
}

// ---- The library at start-up: its lock, a second copy, an unconfirmed folder ----

// Waits for a file to appear.
bool waitForFile(const std::filesystem::path& file, std::chrono::seconds timeout) {
  return waitFor([&] { return std::filesystem::exists(file); }, timeout);
}

// The program's windows, seen from outside.
constexpr const char* mainWindowTitle = "Kavenna";
constexpr const char* settingsWindowTitle = "設定";

// The id of a window titled `title` that the process `pid` shows; 0 when it shows none.
unsigned long shownWindow(pid_t pid, const std::string& title) {
  for (const test::ProgramWindow& window : test::shownWindows(pid)) {
    if (window.title == title) return window.id;
  }
  return 0;
}

bool waitForMainWindow(pid_t pid, bool shown, std::chrono::seconds timeout) {
  return waitFor([&] { return (shownWindow(pid, mainWindowTitle) != 0) == shown; }, timeout);
}

// Gives the process's main window the keyboard focus and presses `keys` ("ctrl+q") there, as
// the keyboard does.
bool pressInMainWindow(pid_t pid, const std::string& keys) {
  const unsigned long window = shownWindow(pid, mainWindowTitle);
  return window != 0 && test::RealPointer::xdotool({"windowfocus", "--sync", std::to_string(window),
                                                    "key", "--clearmodifiers", keys});
}

// Closes the process's main window as the window manager's close button does; false when it
// showed none or it stayed on screen.
bool closeMainWindow(pid_t pid) {
  const unsigned long window = shownWindow(pid, mainWindowTitle);
  return window != 0 && test::askToClose(window) && waitForMainWindow(pid, false, answerTimeout);
}

// The start-up alert the program logs when it shows one.
std::string shownAlert(const std::string& title) { return "起動時の警告を表示します: " + title; }

class KavennaAppStartupProcess : public KavennaAppProcess {
 protected:
  // The default library of the profile the programs are started with.
  std::filesystem::path library() const {
    return profile / "data" / "Kavenna" / "MyLibrary.library";
  }
  std::filesystem::path lockFile() const { return library() / LibraryLock::fileName; }
  std::optional<LibraryLockInfo> lockRecord() const {
    return LibraryLock(library()).readExistingLock();
  }

  // Whether the copy started first came up: it owns the application's name on the bus and
  // shows its main window.
  bool runsAndShowsItsWindow(const ApplicationProcess& copy) {
    return copy.spawned() && waitForName(true) &&
           waitForMainWindow(copy.pid(), true, startTimeout);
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
  EXPECT_TRUE(waitFor(
      [&] {
        const std::optional<LibraryLockInfo> record = lockRecord();
        return record && record->pid == next.pid();
      },
      answerTimeout));
  // The start-up alerts are asked for as the main window maps, before the server shows it: none
  // follows.
  ASSERT_TRUE(waitForMainWindow(next.pid(), true, startTimeout)) << next.log();
  EXPECT_EQ(next.log().find("起動時の警告を表示します"), std::string::npos) << next.log();
  next.terminate();
  EXPECT_EQ(next.waitForExit(answerTimeout), 0) << next.log();
  // A normal quit removes the lock file.
  EXPECT_FALSE(std::filesystem::exists(lockFile()));
}

TEST_F(KavennaAppStartupProcess, APlainSecondLaunchShowsTheRunningCopysWindowAndEnds) {
  ApplicationProcess first(profile, {}, "first.log");
  ASSERT_TRUE(runsAndShowsItsWindow(first)) << first.log();
  ASSERT_TRUE(waitForFile(lockFile(), answerTimeout));
  const std::string record = test::fileText(lockFile());

  // With the main window on screen, and after it was closed: the running copy shows it.
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "the main window was closed" : "the main window is on screen");
    if (closed) ASSERT_TRUE(closeMainWindow(first.pid())) << first.log();
    EXPECT_EQ(launchAgain({}, closed ? "after-close.log" : "while-open.log"), 0) << secondLaunchLog;
    EXPECT_TRUE(waitForMainWindow(first.pid(), true, answerTimeout)) << first.log();
    // The second launch only handed its activation over: it opened no library (so it never met
    // the running copy's lock) and told the user nothing.
    EXPECT_EQ(secondLaunchLog.find("多重起動"), std::string::npos) << secondLaunchLog;
    EXPECT_EQ(secondLaunchLog.find("起動時の警告"), std::string::npos) << secondLaunchLog;
  }
  EXPECT_EQ(first.log().find("起動時の警告"), std::string::npos) << first.log();
  EXPECT_EQ(test::fileText(lockFile()), record);

  first.terminate();
  EXPECT_EQ(first.waitForExit(answerTimeout), 0) << first.log();
  EXPECT_FALSE(std::filesystem::exists(lockFile()));
}

TEST_F(KavennaAppStartupProcess, AMainWindowShownAgainAnswersTheApplicationsShortcuts) {
  ApplicationProcess first(profile, {}, "first.log");
  ASSERT_TRUE(runsAndShowsItsWindow(first)) << first.log();

  struct Case {
    const char* showAgain;
    std::function<bool()> show;
    const char* keys;
    std::function<bool()> answered;
  };
  const Case cases[] = {
      {"activation over the session bus, as the desktop and a notification ask for it",
       [] {
         const std::optional<RunningInstance> running =
             RunningInstance::find(KavennaApp::applicationID);
         return running && running->activate();
       },
       "ctrl+comma",
       [&] {
         return waitFor([&] { return shownWindow(first.pid(), settingsWindowTitle) != 0; },
                        answerTimeout);
       }},
      {"a plain second launch", [&] { return launchAgain({}, "second.log") == 0; }, "ctrl+q",
       [&] { return first.waitForExit(answerTimeout) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.showAgain);
    ASSERT_TRUE(closeMainWindow(first.pid())) << first.log();
    ASSERT_TRUE(c.show()) << secondLaunchLog;
    ASSERT_TRUE(waitForMainWindow(first.pid(), true, answerTimeout)) << first.log();
    ASSERT_TRUE(pressInMainWindow(first.pid(), c.keys));
    EXPECT_TRUE(c.answered()) << c.keys << "\n" << first.log();
  }
  // Quit ended the program as it ends it: the library's lock file went with it.
  EXPECT_FALSE(std::filesystem::exists(lockFile()));
}

TEST_F(KavennaAppStartupProcess, ACopyTheSessionBusCannotHandOverIsToldAndNeverWritesTheLibrary) {
  ApplicationProcess first(profile, {}, "first.log");
  ASSERT_TRUE(runsAndShowsItsWindow(first)) << first.log();
  ASSERT_TRUE(waitForFile(lockFile(), answerTimeout));
  const std::string record = test::fileText(lockFile());

  struct Case {
    const char* name;
    std::vector<std::string> launcher;
    std::map<std::string, std::string> environment;
  };
  const Case cases[] = {
      {"a session bus of its own", {"dbus-run-session", "--"}, {}},
      {"no session bus",
       {},
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (profile / "no-bus").string()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplicationProcess second(profile, {}, "second.log", c.launcher, c.environment);
    ASSERT_TRUE(second.spawned());
    EXPECT_TRUE(second.waitForLog(shownAlert("Kavenna はすでに起動しています"), startTimeout))
        << second.log();
    // The user leaves: the alert's choices end the copy, and so does the session's end.
    const pid_t program = second.programPID();
    ASSERT_NE(program, 0);
    ::kill(program, SIGTERM);
    EXPECT_EQ(second.waitForExit(answerTimeout), 0) << second.log();
    // Both use one library: the lock alert did not follow, and the lock is the first's still.
    EXPECT_EQ(second.log().find(shownAlert("このライブラリは")), std::string::npos)
        << second.log();
    EXPECT_EQ(test::fileText(lockFile()), record);
  }
  EXPECT_TRUE(first.running());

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

// Only the copy that holds the library lock sweeps what stopped exports left in the folders it
// remembers: a copy stopped by another machine's lock leaves them alone; once that lock is gone,
// the next copy sweeps them.
TEST_F(KavennaAppStartupProcess, OnlyTheCopyHoldingTheLibraryLockSweepsTheExportFolders) {
  using namespace std::chrono_literals;
  const std::filesystem::path exports = profile / "exports";
  std::filesystem::create_directories(exports);
  const std::filesystem::path leftover = exports / ".tmp-0F8E3A52-9C1B-4D7E-A6B4-3E2F1D0C9B8A";
  std::ofstream(leftover) << "left over";
  test::makeOlder(leftover, 25h);
  {
    UserDefaults defaults(profile / "defaults.json");
    AppSettings::rememberExportFolder(exports, defaults);
  }
  std::filesystem::create_directories(library());
  test::writeAnotherMachinesLock(library());
  {
    ApplicationProcess first(profile, {}, "first.log");
    ASSERT_TRUE(first.spawned());
    ASSERT_TRUE(first.waitForLog(
        shownAlert("このライブラリは別のウインドウ/コンピュータで開かれています"), startTimeout))
        << first.log();
    first.terminate();
    EXPECT_EQ(first.waitForExit(answerTimeout), 0) << first.log();
  }
  EXPECT_TRUE(std::filesystem::exists(leftover));

  ASSERT_TRUE(waitForName(false));
  std::filesystem::remove(lockFile());
  ApplicationProcess next(profile, {}, "next.log");
  ASSERT_TRUE(next.spawned());
  EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(leftover); }, startTimeout))
      << next.log();
  next.terminate();
  EXPECT_EQ(next.waitForExit(answerTimeout), 0) << next.log();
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
