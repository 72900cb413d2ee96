#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/label.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Services/CaptureSettingsStore.hpp"
#include "KavennaApp/Settings/CaptureScaleSettingsSection.hpp"
#include "KavennaApp/Settings/SettingsView.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "KavennaApp/Settings/WidthSettingsSection.hpp"
#include "AppTestSupport.hpp"
#include "SettingsTestSupport.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

// Runs a Gtk::Application of its own in this process and calls `body` once it is active.
void runApplication(const std::function<void(Gtk::Application&)>& body) {
  auto application = Gtk::Application::create("com.tavimoro.Kavenna.SettingsWindowTests",
                                              Gio::Application::Flags::NON_UNIQUE);
  application->signal_activate().connect([&] {
    application->hold();
    Glib::signal_idle().connect_once([&] {
      body(*application);
      application->release();
      application->quit();
    });
  });
  application->run(0, nullptr);
}

std::string tabTitle(SettingsView& view, int page) {
  auto* tab = view.notebook().get_tab_label(*view.notebook().get_nth_page(page));
  for (auto* child = tab ? tab->get_first_child() : nullptr; child;
       child = child->get_next_sibling()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child)) return label->get_text();
  }
  return "";
}

void settle() { test::runFor(std::chrono::milliseconds(80)); }

// The settings window's controller as the application makes it, on this process's standard
// settings store (a fresh process's own file), with an update check on an unreachable feed and
// a notification manager that finds no service.
struct StandardController {
  UserDefaults& defaults = UserDefaults::standard();
  std::unique_ptr<DirectDistributionManager> updates = test::unreachableUpdateManager(defaults);
  SettingsWindowController controller{defaults, *updates,
                                      test::serviceLessNotificationManager(defaults)};
};

// The first run: the window opens at its size on the general tab, the user changes a few
// settings, and the capture settings the next capture gets follow at once.
TEST(SettingsWindowProcess, ChildFirstRunChangesSettings) {
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs in a fresh process";
  CaptureSettingsStore captureSettings(UserDefaults::standard());
  runApplication([&](Gtk::Application& application) {
    StandardController standard;
    auto& controller = standard.controller;
    EXPECT_EQ(controller.window(), nullptr);
    controller.show(application);
    Gtk::Window* window = controller.window();
    ASSERT_NE(window, nullptr);
    settle();
    int width = 0, height = 0;
    window->get_default_size(width, height);
    EXPECT_EQ(width, 520);
    EXPECT_EQ(height, 640);
    EXPECT_TRUE(window->get_resizable());
    EXPECT_GE(window->get_width(), 480);
    EXPECT_GE(window->get_height(), 360);
    int minimumWidth = 0, minimumHeight = 0;
    controller.view()->get_size_request(minimumWidth, minimumHeight);
    EXPECT_EQ(minimumWidth, 480);
    EXPECT_EQ(minimumHeight, 360);
    // Every tab's content fits that width, so the window can really be made that narrow.
    int contentMinimum = 0, natural = 0, baseline = 0, naturalBaseline = 0;
    controller.view()->measure(Gtk::Orientation::HORIZONTAL, -1, contentMinimum, natural, baseline,
                               naturalBaseline);
    EXPECT_EQ(contentMinimum, 480);

    auto& view = *controller.view();
    EXPECT_EQ(view.notebook().get_current_page(), 0);
    EXPECT_EQ(tabTitle(view, 0), "一般");
    EXPECT_EQ(tabTitle(view, 3), "データと情報");
    EXPECT_EQ(KVNLocalization::activeLanguage(), KVNAppLanguage::ja);

    view.showTab(SettingsView::Tab::capture);
    settle();
    EXPECT_EQ(captureSettings.current().outputScale, 1.5);
    view.captureScaleSection().scalePicker().choose(2.0);
    EXPECT_EQ(UserDefaults::standard().number(AppSettings::captureScaleKey), 2.0);
    EXPECT_EQ(captureSettings.current().outputScale, 2.0);

    view.showTab(SettingsView::Tab::advanced);
    settle();
    auto& pc = view.widthSection().field(ResponsiveWidth::pc).entry();
    pc.set_text("1500");
    test::pressReturn(pc);
    view.seamCorrectionSwitch().set_active(false);
    EXPECT_FALSE(captureSettings.current().seamCorrection);

    view.showTab(SettingsView::Tab::general);
    settle();
    view.languagePicker().choose("en");
    EXPECT_TRUE(view.languageRestartRow().get_visible());

    // Closing hides the window and lets go of the application; showing brings back the same one.
    window->close();
    settle();
    EXPECT_FALSE(window->get_visible());
    EXPECT_EQ(window->get_application(), nullptr);
    controller.show(application);
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->get_visible());
    EXPECT_EQ(view.notebook().get_n_pages(), 4);
    window->close();
    settle();
  });
}

// The next run, a new process on the same settings: everything chosen before is read back, and
// the window speaks English.
TEST(SettingsWindowProcess, ChildNextRunReadsThemBack) {
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs in a fresh process";
  EXPECT_EQ(AppSettings::captureScale(), 2.0);
  EXPECT_EQ(AppSettings::captureWidthPoints(ResponsiveWidth::pc, UserDefaults::standard()), 1500);
  EXPECT_FALSE(AppSettings::seamCorrectionEnabled());
  runApplication([](Gtk::Application& application) {
    StandardController standard;
    auto& controller = standard.controller;
    controller.show(application);
    settle();
    auto& view = *controller.view();
    EXPECT_EQ(KVNLocalization::activeLanguage(), KVNAppLanguage::en);
    const char* titles[] = {"General", "Capture", "Advanced", "Data & Info"};
    for (int page = 0; page < 4; ++page) EXPECT_EQ(tabTitle(view, page), titles[page]);
    EXPECT_FALSE(view.languageRestartRow().get_visible());
    EXPECT_EQ(view.languagePicker().selectedValue(), "en");

    view.showTab(SettingsView::Tab::capture);
    settle();
    EXPECT_EQ(view.captureScaleSection().scalePicker().selectedValue(), 2.0);
    view.showTab(SettingsView::Tab::advanced);
    settle();
    EXPECT_EQ(view.widthSection().field(ResponsiveWidth::pc).draft(), "1500");
    EXPECT_FALSE(view.seamCorrectionSwitch().get_active());
    controller.window()->close();
    settle();
  });
}

TEST(SettingsWindowProcess, ChoicesSurviveARestartAndTheLanguageChangesWithIt) {
  if (test::FreshProcess::isChild()) GTEST_SKIP();
  test::TemporaryDirectory profile;
  const auto file = profile / "defaults.json";
  {
    UserDefaults defaults(file);
    defaults.setString("KVNAppLanguage", "ja");
  }
  const std::map<std::string, std::string> environment{{"KVN_DEFAULTS_FILE", file.string()}};
  const auto first =
      test::FreshProcess::run("SettingsWindowProcess.ChildFirstRunChangesSettings", environment);
  ASSERT_TRUE(first.passed) << first.output;
  const auto next =
      test::FreshProcess::run("SettingsWindowProcess.ChildNextRunReadsThemBack", environment);
  EXPECT_TRUE(next.passed) << next.output;
}

}  // namespace
}  // namespace kvn
