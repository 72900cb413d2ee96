#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/messagedialog.h>

#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNCore/Storage/LibraryUsage.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Settings/LibraryLocationSection.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Shell/ReadOnlyAlertPresenter.hpp"
#include "KavennaApp/Settings/SettingsView.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "SettingsTestSupport.hpp"
#include "Support/FreshProcess.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using Outcome = LibraryRelocationService::Outcome;

// Polls the condition while running the default main context on this thread, so callbacks queued
// for the main loop can make it true. The condition is tested before the deadline, so one that
// already holds gives true even with a timeout of zero.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The iteration does not block, since a blocking one could outlast the deadline. It gives
    // false when nothing was dispatched, and the 1 ms sleep then keeps the loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

TEST(LibraryLocationRules, TargetIsTheChosenLibraryFolderOrOneInsideTheChosenFolder) {
  struct Case {
    const char* chosen;
    const char* target;
  };
  const Case cases[] = {
      {"/data/Archive", "/data/Archive/MyLibrary.library"},
      {"/data/MyLibrary.library", "/data/MyLibrary.library"},
      {"/data/MyLibrary.library/", "/data/MyLibrary.library"},
      // Only the exact name counts; letter case makes another folder.
      {"/data/mylibrary.library", "/data/mylibrary.library/MyLibrary.library"},
  };
  for (const auto& testCase : cases) {
    // Paths compare element by element, and a trailing slash adds an empty last element. The third
    // case therefore passes only if the slash is gone from the result.
    EXPECT_EQ(LibraryLocationSection::targetForChosenFolder(testCase.chosen), fs::path(testCase.target))
        << testCase.chosen;
  }
}

TEST(LibraryLocationRules, SameOrNestedComparesPlainPathsWithATrailingSlash) {
  const std::string current = "/home/u/Lib/MyLibrary.library";
  struct Case {
    std::string target;
    bool refused;
  };
  // The fourth case is why the slash matters: `/home/u/Lib/MyLibrary.library` is a bare text
  // prefix of `/home/u/Lib/MyLibrary.library2/...`, but with a slash at its end it no longer is.
  // The third case is refused from the other side, because `/home/u/Lib/` is a prefix of the
  // current path.
  const Case cases[] = {
      {current, true},
      {current + "/inner/MyLibrary.library", true},
      {"/home/u/Lib", true},  // Contains the current library.
      {"/home/u/Lib/MyLibrary.library2/MyLibrary.library", false},  // A sibling with a longer name.
      {"/home/MyLibrary.library", false},  // Two levels up: beside the folder holding the current one.
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(LibraryLocationSection::isSameOrNested(testCase.target, current), testCase.refused)
        << testCase.target;
  }
}

class LibraryLocationSectionTest : public ::testing::Test {
 protected:
  // Declared first because the initializer of `current` reads it. It is also destroyed last, after
  // the settings and the window that use files below it.
  test::TemporaryDirectory folder;
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<Gtk::Window> window;
  // Not owned here: the window holds the managed widget, so the pointer is good until TearDown
  // resets the window.
  LibraryLocationSection* section = nullptr;
  fs::path current = folder / "old" / "MyLibrary.library";
  // What the folder dialog answers; empty until a test sets it.
  std::optional<fs::path> chosen;
  bool confirms = true;
  // The flag the confirmation was last asked with. Empty means it has not been asked yet; `change`
  // does not clear it, so a second change in one test starts with the earlier value.
  std::optional<bool> askedUsesExisting;

  void SetUp() override {
    test::initGtkOnce();
    defaults = std::make_unique<UserDefaults>(folder / "defaults.json");
    AppSettings::setLibraryLocationPath(current.string(), *defaults);
    fs::create_directories(current / "items" / "a1");
    // Each stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the section is built. The size test adds up these two files, so a change to either
    // text changes its expected total.
    std::ofstream(current / "items" / "a1" / "metadata.json") << "{\"url\":\"https://example.com/\"}";
    std::ofstream(current / ".kvn-lock.json") << "{}";
    window = std::make_unique<Gtk::Window>();
    section = Gtk::make_managed<LibraryLocationSection>(*defaults);
    // Both answers are given inside the call, so no dialog has to be shown or closed. The fields
    // are read at the time of the call, which lets a test set them after SetUp.
    section->setDialogs({[this](Gtk::Widget&, auto answer) { answer(chosen); },
                         [this](Gtk::Widget&, bool usesExisting, auto answer) {
                           askedUsesExisting = usesExisting;
                           answer(confirms);
                         }});
    window->set_child(*section);
    window->present();
    test::runFor(std::chrono::milliseconds(60));
  }

  void TearDown() override {
    // The section must outlive a relocation that is still running, so this wait comes before the
    // window is destroyed. It is an EXPECT, so the cleanup below still runs after a timeout.
    EXPECT_TRUE(waitFor([this] { return !section->working(); }));
    window->set_visible(false);
    test::runFor(std::chrono::milliseconds(30));
    window.reset();
  }

  // Makes one whole change: sets the dialog's answer, starts the move and waits for its end. A
  // failed ASSERT here leaves this helper but not the calling test, which goes on to its own
  // checks.
  void change(const fs::path& choice) {
    chosen = choice;
    section->changeLocation();
    ASSERT_TRUE(waitFor([this] { return !section->working(); }));
  }
};

TEST_F(LibraryLocationSectionTest, CopyStoresPathAndIdentityAndMakesTheRunningLibraryReadOnly) {
  LibraryViewModel viewModel({.defaults = *defaults});
  ReadOnlyAlertPresenter alerts(viewModel);
  std::optional<std::string> readOnlyMessage;
  // The handler refers to locals of this test, which stay alive throughout the move because
  // `change` returns only after waiting for it.
  section->setLibraryLocationChangedHandler([&](const std::string& message) {
    readOnlyMessage = message;
    viewModel.enterReadOnlyMode(message);
  });

  change(folder / "new");

  const fs::path target = folder / "new" / "MyLibrary.library";
  // An empty optional is not equal to false, so this also proves that the confirmation was asked.
  EXPECT_EQ(askedUsesExisting, false);
  EXPECT_TRUE(fs::exists(target / "items" / "a1" / "metadata.json"));
  // The lock file stays behind while the item's files are copied.
  EXPECT_FALSE(fs::exists(target / ".kvn-lock.json"));
  // A second settings object on the same file shows what reached the disk, not what the first one
  // holds in memory.
  UserDefaults stored(defaults->filePath());
  EXPECT_EQ(stored.string(AppSettings::libraryLocationKey), target.string());
  const auto resolved = LibraryBookmarkStore::resolveAndBeginAccess(stored);
  EXPECT_EQ(resolved.resultCase, LibraryBookmarkStore::ResolveResult::Case::resolved);
  EXPECT_EQ(resolved.url, target);
  EXPECT_EQ(section->currentPathLabel().get_text().raw(), target.string());
  EXPECT_EQ(section->messageLabel().get_text().raw(),
            LibraryLocationSection::messageForOutcome(Outcome::Case::copied));
  EXPECT_FALSE(section->spinner().get_visible());

  // The running library takes no more captures until the restart, and says why.
  ASSERT_TRUE(readOnlyMessage);
  EXPECT_TRUE(viewModel.isReadOnly());
  EXPECT_FALSE(viewModel.ensureWritableForIngest());
  ASSERT_NE(alerts.alert(), nullptr);
  EXPECT_TRUE(alerts.alert()->get_visible());
  alerts.alert()->response(Gtk::ResponseType::OK);
  EXPECT_FALSE(alerts.alert()->get_visible());
}

// Every change of the configured library makes the running one read-only until the restart, not
// only a copy: captures stored by the running library after an existing or new empty library
// was chosen would be missing from the library that opens next time.
TEST_F(LibraryLocationSectionTest, EveryStoredChangeMakesTheRunningLibraryReadOnly) {
  struct Case {
    const char* name;
    Outcome::Case outcome;
  };
  // The order matters: the second case deletes the current library and nothing makes it again, so
  // it has to come last.
  const Case cases[] = {
      {"an existing library", Outcome::Case::usedExisting},
      {"a new empty library", Outcome::Case::createdEmpty},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::optional<std::string> readOnlyMessage;
    section->setLibraryLocationChangedHandler(
        [&](const std::string& message) { readOnlyMessage = message; });
    // The choice already has the library's own name, so it is itself the target and no folder is
    // added below it. An empty folder of that name is enough to count as an existing library.
    const fs::path choice = folder / testCase.name / "MyLibrary.library";
    if (testCase.outcome == Outcome::Case::usedExisting) {
      fs::create_directories(choice);
    } else {
      // Without a library at the current location there is nothing to copy.
      fs::remove_all(current);
    }

    change(choice);

    // The value left by the first case is true and the second expects false, so a stale answer
    // cannot pass.
    EXPECT_EQ(askedUsesExisting, testCase.outcome == Outcome::Case::usedExisting);
    EXPECT_EQ(section->messageLabel().get_text().raw(),
              LibraryLocationSection::messageForOutcome(testCase.outcome));
    EXPECT_EQ(defaults->string(AppSettings::libraryLocationKey), choice.string());
    EXPECT_EQ(readOnlyMessage, LibraryLocationSection::readOnlyMessageForOutcome(testCase.outcome));
    // Puts the stored path back, so the next case again changes away from `current`.
    AppSettings::setLibraryLocationPath(current.string(), *defaults);
  }
}

TEST_F(LibraryLocationSectionTest, GoingBackToTheDefaultMakesTheRunningLibraryReadOnlyOnlyWhenItChanges) {
  // A list rather than a single optional, so that a second call with the same message would be
  // noticed. SetUp stores a location, which makes the first reset a real change.
  std::vector<std::string> readOnlyMessages;
  section->setLibraryLocationChangedHandler(
      [&](const std::string& message) { readOnlyMessages.push_back(message); });

  section->resetDefault();
  EXPECT_FALSE(defaults->string(AppSettings::libraryLocationKey).has_value());
  EXPECT_EQ(readOnlyMessages,
            std::vector<std::string>{LibraryLocationSection::changedLocationReadOnlyMessage()});

  // Already at the default: nothing changes for the next launch.
  section->resetDefault();
  EXPECT_EQ(readOnlyMessages.size(), 1u);
}

// A copy into a folder whose name is Latin-1 bytes stores the new path and bookmark for the next
// launch, byte for byte, and shows the name with a replacement character.
TEST_F(LibraryLocationSectionTest, CopyIntoALatin1FolderIsStoredByteForByte) {
  // The byte E9 is "é" in Latin-1, but at the end of a name it is not valid UTF-8. A path on Linux
  // is plain bytes, so the folder can exist all the same.
  const fs::path chosenFolder = folder / "caf\xe9";
  fs::create_directories(chosenFolder);

  change(chosenFolder);

  const fs::path target = chosenFolder / "MyLibrary.library";
  EXPECT_EQ(section->messageLabel().get_text().raw(),
            LibraryLocationSection::messageForOutcome(Outcome::Case::copied));
  EXPECT_TRUE(fs::exists(target / "items" / "a1" / "metadata.json"));
  UserDefaults stored(defaults->filePath());
  ASSERT_TRUE(AppSettings::libraryLocationPath(stored).has_value());
  // `native()` gives the path's bytes without conversion, so a replaced or re-encoded byte would
  // show up here.
  EXPECT_EQ(AppSettings::libraryLocationPath(stored)->native(), target.native());
  EXPECT_EQ(LibraryLocationSection::storedLibraryLocation(stored).native(), target.native());
  const auto resolved = LibraryBookmarkStore::resolveAndBeginAccess(stored);
  EXPECT_EQ(resolved.resultCase, LibraryBookmarkStore::ResolveResult::Case::resolved);
  EXPECT_EQ(resolved.url.native(), target.native());
  EXPECT_TRUE(g_utf8_validate(section->currentPathLabel().get_text().c_str(), -1, nullptr));
  // EF BF BD is the UTF-8 form of U+FFFD. GTK labels need valid UTF-8, so the shown text differs
  // from the stored path in that one character.
  EXPECT_NE(section->currentPathLabel().get_text().raw().find("caf\xef\xbf\xbd"), std::string::npos);
}

TEST_F(LibraryLocationSectionTest, RefusedOrDeclinedChangesStoreNothing) {
  struct Case {
    const char* name;
    fs::path choice;
    bool confirms;
    std::optional<std::string> message;
  };
  const std::string nested = KVNLocalization::text("現在の保存先と同じ / 入れ子のフォルダは選べません。");
  // The first three choices lead to refused targets: the library itself; its parent `old`, whose
  // target is `old/MyLibrary.library`, the same folder again; and `items`, whose target would lie
  // inside the library. The last is a permitted folder that the confirmation turns down, and its
  // label is left unchecked.
  const Case cases[] = {
      {"the current library itself", current, true, nested},
      {"its parent folder", current.parent_path(), true, nested},
      {"a folder inside it", current / "items", true, nested},
      {"declined", folder / "declined", false, std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    confirms = testCase.confirms;
    change(testCase.choice);
    if (testCase.message) EXPECT_EQ(section->messageLabel().get_text().raw(), *testCase.message);
    EXPECT_EQ(defaults->string(AppSettings::libraryLocationKey), current.string());
    // SetUp stores a path but no bookmark, so a bookmark found here could only come from the
    // change.
    EXPECT_FALSE(LibraryBookmarkStore::hasBookmark(*defaults));
    EXPECT_FALSE(fs::exists(folder / "declined"));
  }
}

TEST_F(LibraryLocationSectionTest, FailedRelocationShowsItsDescriptionAndKeepsTheOldLocation) {
  // The link's target is relative and names the real file beside it, so the link is neither broken
  // nor leads out of the library. It is refused all the same, and the failure names it by its path
  // below the library folder.
  fs::create_symlink("metadata.json", current / "items" / "a1" / "link");

  change(folder / "new");

  const std::string expected = KVNLocalization::text(
      "変更に失敗しました: %@",
      {LibraryRelocationService::Failure::unsafeEntry("items/a1/link").description()});
  EXPECT_EQ(section->messageLabel().get_text().raw(), expected);
  EXPECT_EQ(defaults->string(AppSettings::libraryLocationKey), current.string());
  EXPECT_FALSE(LibraryBookmarkStore::hasBookmark(*defaults));
  // The failed move leaves no half-made library at the target.
  EXPECT_FALSE(fs::exists(folder / "new" / "MyLibrary.library"));
  EXPECT_TRUE(section->changeButton().get_sensitive());
}

TEST_F(LibraryLocationSectionTest, ButtonsAreDisabledWhileARelocationRuns) {
  // Atomic because the relocation reads it on another thread while this one sets it.
  std::atomic<bool> release = false;
  // Holds the relocation open until `release` is set, so the state in between can be checked. That
  // happens only after `changeLocation` has returned, so the test would hang if the relocation ran
  // on the main thread.
  section->setRelocation([&](const fs::path&, const fs::path& target) {
    while (!release) g_usleep(1000);
    fs::create_directories(target);
    return Outcome::createdEmpty(target);
  });
  chosen = folder / "slow";
  section->changeLocation();
  // No main loop turn comes between the call and these checks, so the busy state has to be in
  // place when `changeLocation` returns.
  EXPECT_TRUE(section->working());
  EXPECT_FALSE(section->changeButton().get_sensitive());
  EXPECT_FALSE(section->resetButton().get_sensitive());
  EXPECT_TRUE(section->revealButton().get_sensitive());
  EXPECT_TRUE(section->spinner().get_visible());
  EXPECT_EQ(section->messageLabel().get_text().raw(), KVNLocalization::text("コピー中…"));
  // The checks above are EXPECTs so that a failing one still gets here; leaving the test earlier
  // would keep the relocation waiting.
  release = true;
  ASSERT_TRUE(waitFor([this] { return !section->working(); }));
  EXPECT_TRUE(section->changeButton().get_sensitive());
  EXPECT_EQ(section->messageLabel().get_text().raw(),
            LibraryLocationSection::messageForOutcome(Outcome::Case::createdEmpty));
}

TEST_F(LibraryLocationSectionTest, ResetRemovesLocationAndBookmark) {
  // SetUp leaves no bookmark, so one is saved first to give the reset something to remove.
  ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(current, *defaults));
  section->resetDefault();
  EXPECT_FALSE(defaults->string(AppSettings::libraryLocationKey));
  EXPECT_FALSE(LibraryBookmarkStore::hasBookmark(*defaults));
  EXPECT_EQ(section->currentPathLabel().get_text().raw(), AppSettings::defaultLibraryURL().string());
}

TEST_F(LibraryLocationSectionTest, SizeIsMeasuredAndTheWarningThresholdStored) {
  // The size arrives some time after the section is shown, so the test waits until the placeholder
  // text is gone before it reads the label.
  ASSERT_TRUE(waitFor([this] {
    return section->capacityLabel().get_text().find(KVNLocalization::text("計測中…")) ==
           Glib::ustring::npos;
  }));
  // The metadata file and the lock file: 30 + 2 bytes.
  EXPECT_EQ(section->capacityLabel().get_text().raw(),
            KVNLocalization::text("ライブラリの容量: %@", {LibraryUsage::displayText(32)}));
  // The picker is driven with the threshold itself, and 0 is stored as a value just like 50.
  section->capacityWarningPicker().choose(0);
  EXPECT_EQ(defaults->integer(AppSettings::libraryCapacityWarningGBKey), 0);
  section->capacityWarningPicker().choose(50);
  EXPECT_EQ(defaults->integer(AppSettings::libraryCapacityWarningGBKey), 50);
}

// The location buttons as the settings window shows them, at its narrowest and its default
// width: each title stays on one line, whole inside its button, and each button lies inside the
// window, moving to a line of its own rather than breaking its title.
TEST(LibraryLocationButtons, ChildTitlesStayOnOneLine) {
  // Skipped in an ordinary run; the test below starts it by name in a process with a settings file
  // of its own.
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs in a fresh process";
  test::initGtkOnce();
  UserDefaults& defaults = UserDefaults::standard();
  for (const int width :
       {SettingsWindowController::minimumWidth, SettingsWindowController::defaultWidth}) {
    SCOPED_TRACE(width);
    Gtk::Window window;
    window.set_default_size(width, SettingsWindowController::defaultHeight);
    auto& view = *Gtk::make_managed<SettingsView>(NotificationManager::create(defaults, {}),
                                                  defaults);
    window.set_child(view);
    window.present();
    view.showTab(SettingsView::Tab::data);
    test::runFor(std::chrono::milliseconds(300));
    // The default size is a request, and content with a larger minimum makes the window wider. The
    // checks below mean something only at the exact width, so the test stops here if it differs.
    ASSERT_EQ(window.get_width(), width);
    LibraryLocationSection& section = view.libraryLocationSection();
    for (Gtk::Button* button :
         {&section.changeButton(), &section.revealButton(), &section.resetButton()}) {
      auto* title = dynamic_cast<Gtk::Label*>(button->get_child());
      ASSERT_NE(title, nullptr);
      SCOPED_TRACE(title->get_text());
      EXPECT_EQ(title->get_layout()->get_line_count(), 1);
      // The height of -1 asks for widths without a height limit. The natural width is what the
      // whole title needs on one line, so a label given less would have to shorten or wrap it.
      int minimum = 0, natural = 0, baseline = 0, naturalBaseline = 0;
      title->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline,
                     naturalBaseline);
      EXPECT_GE(title->get_width(), natural);
      graphene_rect_t bounds;
      // The bounds are in the window's coordinates, so a negative left edge or a right edge beyond
      // `width` means the button is cut off.
      ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(button->gobj()),
                                            GTK_WIDGET(window.gobj()), &bounds));
      EXPECT_GE(bounds.origin.x, 0);
      EXPECT_LE(bounds.origin.x + bounds.size.width, width);
    }
    window.set_visible(false);
    test::runFor(std::chrono::milliseconds(30));
  }
}

TEST(LibraryLocationButtons, TitlesStayOnOneLineInJapaneseAndEnglish) {
  // Keeps a child process from starting children of its own.
  if (test::FreshProcess::isChild()) GTEST_SKIP();
  // Each language gets a new process and profile, so nothing loaded for one carries over to the
  // other.
  for (const char* language : {"ja", "en"}) {
    SCOPED_TRACE(language);
    test::TemporaryDirectory profile;
    const auto file = profile / "defaults.json";
    {
      // The inner block ends this object's life before the child starts, so the parent has no
      // settings object open on the file while the child uses it.
      UserDefaults defaults(file);
      defaults.setString("KVNAppLanguage", language);
    }
    // The child test is named by text, so renaming it or its suite means changing this string too.
    const auto result = test::FreshProcess::run("LibraryLocationButtons.ChildTitlesStayOnOneLine",
                                                {{"KVN_DEFAULTS_FILE", file.string()}});
    EXPECT_TRUE(result.passed) << result.output;
  }
}

}  // namespace
}  // namespace kvn
