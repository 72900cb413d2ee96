#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtkmm/button.h>

#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNCore/Storage/LibraryLock.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"
#include "KavennaApp/MainWindow/LibraryPane.hpp"
#include "KavennaApp/MainWindow/MessageBanners.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/Shell/StartupAlertPresenter.hpp"
#include "AppTestSupport.hpp"
#include "Support/FileText.hpp"
#include "Support/RealPointer.hpp"
#include "Support/AnotherMachinesLock.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;

// The labels of the alert's buttons, in the order of their responses.
std::vector<std::string> buttonLabels(Gtk::MessageDialog& alert) {
  std::vector<std::string> labels;
  for (int response = 0;; ++response) {
    auto* button = dynamic_cast<Gtk::Button*>(alert.get_widget_for_response(response));
    if (!button) return labels;
    labels.push_back(button->get_label());
  }
}

// Writes the settings of a library in `library`, before the application reads them.
std::function<void(const fs::path&)> libraryAt(const fs::path& library,
                                               const std::function<void(UserDefaults&)>& more) {
  return [library, more](const fs::path& file) {
    UserDefaults defaults(file);
    defaults.setString(AppSettings::appLanguageKey, "ja");
    AppSettings::setLibraryLocationPath(library, defaults);
    if (more) more(defaults);
  };
}

TEST(StartupAlerts, AnotherMachinesLockAsksAtTheFirstShowAndTakingOverWritesTheLock) {
  test::TemporaryDirectory folder;
  const fs::path library = folder / "MyLibrary.library";
  fs::create_directories(library);
  test::writeAnotherMachinesLock(library);
  test::runApplication(
      [&](KavennaApp& app) {
        StartupAlertPresenter& presenter = app.startupAlertPresenter();
        ASSERT_TRUE(test::waitUntil([&] { return presenter.alert() != nullptr; }));
        Gtk::MessageDialog& alert = *presenter.alert();
        EXPECT_TRUE(alert.get_modal());
        EXPECT_EQ(alert.get_transient_for(), static_cast<Gtk::Window*>(app.mainWindow()));
        EXPECT_EQ(buttonLabels(alert), (std::vector<std::string>{
                                           "終了", "このコンピュータで開く（ロックを引き継ぐ）"}));
        test::saveScreenshotIfAsked(alert, "startup-lock-other-machine");
        alert.response(1);
        EXPECT_EQ(presenter.alert(), nullptr);
        ASSERT_TRUE(LibraryLock(library).readExistingLock());
        EXPECT_EQ(LibraryLock(library).readExistingLock()->pid, ::getpid());
        EXPECT_TRUE(app.viewModel().didStartMaintenance());
        EXPECT_TRUE(app.viewModel().ensureWritableForIngest());
        // The window shown again asks nothing more.
        app.mainWindow()->hide();
        app.showMainWindow();
        test::runFor(std::chrono::milliseconds(200));
        EXPECT_EQ(presenter.alert(), nullptr);
      },
      libraryAt(library, {}));
}

TEST(StartupAlerts, AnUnconfirmedFolderShowsTheFolderAlertAndRefusesCaptures) {
  test::TemporaryDirectory folder;
  // A folder under /proc, where nothing can be created, behind a bookmark that cannot be read.
  const fs::path library = "/proc/kavenna-missing/MyLibrary.library";
  test::runApplication(
      [&](KavennaApp& app) {
        StartupAlertPresenter& presenter = app.startupAlertPresenter();
        ASSERT_TRUE(test::waitUntil([&] { return presenter.alert() != nullptr; }));
        Gtk::MessageDialog& alert = *presenter.alert();
        EXPECT_EQ(buttonLabels(alert),
                  (std::vector<std::string>{"フォルダを選び直す", "デフォルトの保存先に戻す", "終了"}));
        // Closed without a choice: the library stays pending and read-only.
        alert.response(Gtk::ResponseType::DELETE_EVENT);
        EXPECT_EQ(presenter.alert(), nullptr);
        LibraryViewModel& model = app.viewModel();
        EXPECT_FALSE(model.ensureWritableForIngest());
        EXPECT_EQ(model.warningMessage(),
                  "保存先の確認が保留中のため、取り込みできません。保存先を確定して、アプリを再起動してからお試しください。");
        EXPECT_FALSE(fs::exists(library));
      },
      libraryAt(library, [](UserDefaults& defaults) {
        defaults.setData(LibraryBookmarkStore::bookmarkKey, {0xff, 0x01});
      }));
}

// Settings naming no library location, with the default library folder remembered from an
// earlier start and removed for good since.
void defaultFolderRemovedForGood(const fs::path& file) {
  UserDefaults defaults(file);
  defaults.setString(AppSettings::appLanguageKey, "ja");
  const fs::path library = AppSettings::defaultLibraryURL();
  fs::remove_all(library);
  fs::create_directories(library);
  ASSERT_TRUE(LibraryBookmarkStore::rememberDefaultFolder(library, defaults));
  fs::remove_all(library);
}

// Clicks the centre of a button with the test display's pointer.
void clickButton(Gtk::Widget& button) {
  ASSERT_TRUE(test::waitUntil([&] { return button.get_mapped() && button.get_width() > 0; }));
  ASSERT_TRUE(test::RealPointer::click(GTK_WIDGET(button.gobj()), button.get_width() / 2.0,
                                       button.get_height() / 2.0));
}

// The default library folder deleted while the application was closed: the alert says the
// folder cannot be found over a page that says the same, and a click on "make a new library"
// (in the alert, or on the page once the alert was closed) makes it and shows it at once,
// with no restart.
TEST(StartupAlerts, AMissingDefaultFolderIsMadeAnewAtOnceFromTheAlertOrThePage) {
  struct Case {
    const char* name;
    bool fromAlert;
  };
  for (const Case& c : {Case{"the alert's button", true}, Case{"the page's button", false}}) {
    SCOPED_TRACE(c.name);
    test::runApplication(
        [&](KavennaApp& app) {
          StartupAlertPresenter& presenter = app.startupAlertPresenter();
          ASSERT_TRUE(test::waitUntil([&] { return presenter.alert() != nullptr; }));
          Gtk::MessageDialog& alert = *presenter.alert();
          EXPECT_EQ(alert.property_text().get_value(), "ライブラリフォルダが見つかりません");
          EXPECT_EQ(buttonLabels(alert), (std::vector<std::string>{"新しいライブラリを作る",
                                                                   "フォルダを選び直す", "終了"}));
          LibraryViewModel& model = app.viewModel();
          ItemGridPane& grid = app.mainWindow()->contentView()->gridPane().itemGrid();
          // The window behind says what is wrong rather than offering to capture.
          ASSERT_TRUE(test::waitUntil([&] { return grid.shown() == ItemGridPane::Shown::libraryMissing; }));
          const fs::path library = AppSettings::defaultLibraryURL();
          if (c.fromAlert) {
            test::saveScreenshotIfAsked(alert, "startup-library-folder-missing");
            clickButton(*alert.get_widget_for_response(0));
          } else {
            alert.response(Gtk::ResponseType::DELETE_EVENT);
            EXPECT_FALSE(model.ensureWritableForIngest());
            clickButton(grid.missingLibraryFolder().makeNewLibraryButton());
          }
          ASSERT_TRUE(test::waitUntil([&] { return fs::is_directory(library); }));
          EXPECT_TRUE(test::waitUntil([&] { return presenter.alert() == nullptr; }));
          EXPECT_TRUE(test::waitUntil(
              [&] { return grid.shown() == ItemGridPane::Shown::libraryEmpty; }));
          EXPECT_TRUE(model.ensureWritableForIngest());
          EXPECT_TRUE(LibraryLock(library).readExistingLock().has_value());
          const std::vector<MessageBanners::ShownBanner> banners =
              app.mainWindow()->contentView()->banners().shownBanners();
          ASSERT_EQ(banners.size(), 1u);
          EXPECT_EQ(banners[0].text, "デフォルトの保存先に新しい空のライブラリを作りました。");
        },
        defaultFolderRemovedForGood);
    fs::remove_all(AppSettings::defaultLibraryURL());
  }
}

}  // namespace
}  // namespace kvn
