#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "AppTestSupport.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Settings/NotificationSettingsSection.hpp"
#include "KavennaApp/Settings/SettingsView.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn {
namespace {

// Screenshots of the settings window, made only when KVN_SCREENSHOT_DIR names a folder: one PNG
// per tab, for Japanese and English (the language chosen before a fresh start) in the light and
// the dark appearance. They are for looking at, not compared with anything.
constexpr const char* screenshotFolderVariable = "KVN_SCREENSHOT_DIR";
constexpr const char* screenshotNameVariable = "KVN_SCREENSHOT_NAME";
constexpr const char* screenshotThemeVariable = "KVN_SCREENSHOT_THEME";

TEST(SettingsWindowScreenshots, ChildRendersEveryTab) {
  if (!test::FreshProcess::isChild() || !std::getenv(screenshotNameVariable)) {
    GTEST_SKIP() << "runs in a fresh process started by SettingsWindowScreenshots.EveryTab";
  }
  const std::filesystem::path folder = std::getenv(screenshotFolderVariable);
  const std::string name = std::getenv(screenshotNameVariable);
  const char* theme = std::getenv(screenshotThemeVariable);
  gtk_init();
  Gtk::init_gtkmm_internals();
  AppTheme::setColorScheme(test::colorSchemeOfTheme(theme ? theme : ""));
  Gtk::Window window;
  window.set_default_size(SettingsWindowController::defaultWidth,
                          SettingsWindowController::defaultHeight);
  UserDefaults& defaults = UserDefaults::standard();
  auto& view = *Gtk::make_managed<SettingsView>(NotificationManager::create(defaults), defaults);
  window.set_child(view);
  window.present();
  test::waitUntilSettled(window);
  const SettingsView::Tab tabs[] = {SettingsView::Tab::general, SettingsView::Tab::capture,
                                    SettingsView::Tab::advanced, SettingsView::Tab::data};
  int number = 1;
  for (const auto tab : tabs) {
    view.showTab(tab);
    // One picture per screenful, scrolling down until the end of the tab has been seen.
    auto* page = dynamic_cast<Gtk::ScrolledWindow*>(
        view.notebook().get_nth_page(view.notebook().get_current_page()));
    ASSERT_NE(page, nullptr);
    const auto failed = test::saveEveryScreenful(window, *page, [&](int part) {
      const auto suffix = part == 1 ? std::string() : "-part" + std::to_string(part);
      return folder / (name + "-tab" + std::to_string(number) + suffix + ".png");
    });
    EXPECT_TRUE(failed.empty()) << failed.front();
    ++number;
  }
  // The rows that appear only on a change: the restart notice of the language and the
  // notification notice (this process has no registered application, so notifications are
  // unavailable). The language is set back afterwards, so the stored choice stays as it was.
  view.showTab(SettingsView::Tab::general);
  const auto running = view.languagePicker().selectedValue().value_or("system");
  view.languagePicker().choose(running == "en" ? "ja" : "en");
  test::waitUntilSettled(window);
  EXPECT_TRUE(test::saveWindowPNG(window, folder / (name + "-tab1-restart.png")));
  view.languagePicker().choose(running);
  view.showTab(SettingsView::Tab::data);
  view.notificationSection().enabledSwitch().set_active(true);
  test::waitUntilSettled(window);
  EXPECT_TRUE(test::saveWindowPNG(window, folder / (name + "-tab4-notice.png")));

  window.set_visible(false);
  test::runFor(std::chrono::milliseconds(50));
}

// Runs the child test `childTest` in a fresh process for Japanese and English, each in the light
// and the dark appearance; its pictures are named `prefix`-language-theme.
void renderInEveryLanguageAndTheme(const char* folderText, const std::string& childTest,
                                   const std::string& prefix) {
  std::filesystem::create_directories(folderText);
  test::TemporaryDirectory profile;
  const auto defaultsFile = profile / "defaults.json";
  for (const std::string_view languageName : test::screenshotLanguages) {
    const std::string language(languageName);
    {
      UserDefaults defaults(defaultsFile);
      defaults.setString("KVNAppLanguage", language);
    }
    for (const std::string_view themeName : test::screenshotThemes) {
      const std::string theme(themeName);
      const auto result = test::FreshProcess::run(
          childTest, {{"KVN_DEFAULTS_FILE", defaultsFile.string()},
                      {screenshotFolderVariable, folderText},
                      {screenshotNameVariable, prefix + "-" + language + "-" + theme},
                      {screenshotThemeVariable, theme},
                      {"GTK_THEME", test::toolkitThemeOf(theme)}});
      EXPECT_TRUE(result.passed) << result.output;
    }
  }
}

TEST(SettingsWindowScreenshots, EveryTab) {
  const char* folderText = std::getenv(screenshotFolderVariable);
  if (!folderText || test::FreshProcess::isChild()) {
    GTEST_SKIP() << "set " << screenshotFolderVariable << " to a folder to make screenshots";
  }
  renderInEveryLanguageAndTheme(folderText, "SettingsWindowScreenshots.ChildRendersEveryTab",
                                "settings");
}

// The confirmation of a capture link, for a page on the internet and for one on the local
// network (with its warning and the other default button).
TEST(SettingsWindowScreenshots, ChildRendersTheLinkConfirmation) {
  if (!test::FreshProcess::isChild() || !std::getenv(screenshotNameVariable)) {
    GTEST_SKIP() << "runs in a fresh process started by SettingsWindowScreenshots.LinkConfirmation";
  }
  const std::filesystem::path folder = std::getenv(screenshotFolderVariable);
  const std::string name = std::getenv(screenshotNameVariable);
  const char* theme = std::getenv(screenshotThemeVariable);
  AppTheme::setColorScheme(test::colorSchemeOfTheme(theme ? theme : ""));
  struct Case {
    const char* suffix;
    const char* link;
  };
  const Case cases[] = {
      {"public", "kvn://capture?url=https%3A%2F%2Fexample.com%2Fnews%2Ftoday"},
      {"local", "kvn://capture?url=http%3A%2F%2F192.168.1.10%3A8080%2Fadmin"},
  };
  test::runApplication([&](KavennaApp& app) {
    for (const Case& c : cases) {
      app.openURL(c.link);
      Gtk::MessageDialog* dialog = app.captureLinkConfirmation();
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(test::waitUntil([&] { return dialog->get_mapped(); }));
      test::waitUntilSettled(*dialog);
      const auto file = folder / (name + "-" + c.suffix + ".png");
      EXPECT_TRUE(test::saveWindowPNG(*dialog, file)) << file;
      dialog->response(Gtk::ResponseType::CANCEL);
      test::runFor(std::chrono::milliseconds(50));
    }
  });
}

TEST(SettingsWindowScreenshots, LinkConfirmation) {
  const char* folderText = std::getenv(screenshotFolderVariable);
  if (!folderText || test::FreshProcess::isChild()) {
    GTEST_SKIP() << "set " << screenshotFolderVariable << " to a folder to make screenshots";
  }
  renderInEveryLanguageAndTheme(folderText,
                                "SettingsWindowScreenshots.ChildRendersTheLinkConfirmation",
                                "link-confirmation");
}

}  // namespace
}  // namespace kvn
