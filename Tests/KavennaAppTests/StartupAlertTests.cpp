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
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/Shell/StartupAlertPresenter.hpp"
#include "AppTestSupport.hpp"
#include "Support/FileText.hpp"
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

}  // namespace
}  // namespace kvn
