#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/window.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Services/ProductSite.hpp"
#include "KavennaApp/Settings/AppUpdateSettingsSection.hpp"
#include "KavennaApp/Updates/DirectDistributionBanner.hpp"
#include "KavennaApp/Updates/DirectDistributionManager.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "AppTestSupport.hpp"
#include "SettingsTestSupport.hpp"
#include "Support/MainLoop.hpp"
#include "Support/ScriptedHTTPServer.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using Manager = DirectDistributionManager;
using namespace std::chrono_literals;

constexpr const char* updateText = "アップデートがあります。公式サイトからダウンロードしてください。";
constexpr const char* noUpdateText = "利用できる更新はありません。";
constexpr const char* failureText = "更新情報を取得できませんでした。時間をおいてお試しください。";
constexpr const char* releasePage = "https://kavenna.example/download.html";
constexpr const char* notConfiguredText = "このビルドでは更新の確認が設定されていません。";

std::string feedText(const std::string& version, std::int64_t build = 9,
                     const std::string& channel = "direct") {
  return R"({"schemaVersion": 1, "product": "kavenna", "channel": ")" + channel +
         R"(", "latest": {"version": ")" + version + R"(", "build": )" + std::to_string(build) +
         R"(, "minimumOS": "5.10.0", "url": ")" + releasePage + R"("}})";
}

// A feed text padded with spaces after the document to exactly `size` bytes.
std::string paddedFeed(std::size_t size) {
  std::string text = feedText("1.3.0");
  text.resize(size, ' ');
  return text;
}

test::ScriptedHTTPServer::Response answer(std::string body, int status = 200) {
  test::ScriptedHTTPServer::Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

double secondsSince1970(Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// A manager of version 1.2.3, build 5, on system 6.1.0, with its own user defaults, a fake
// clock and the feed served by a loopback server.
class DirectDistributionTest : public ::testing::Test {
 protected:
  static constexpr const char* feedPath = "/releases/direct.json";

  test::TemporaryDirectory folder;
  std::unique_ptr<UserDefaults> defaults;
  test::ScriptedHTTPServer server;
  Date now = Date(std::chrono::seconds(1'800'000'000));
  std::unique_ptr<Manager> manager;

  void SetUp() override {
    test::initGtkOnce();
    defaults = std::make_unique<UserDefaults>(folder / "defaults.json");
    manager = makeManager({"1.2.3", "5"});
  }

  void TearDown() override {
    // A check still running refers to the manager; let it end first.
    test::waitUntil([this] { return !manager->checking(); }, 20s);
  }

  std::string feedURL() const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + feedPath;
  }

  std::unique_ptr<Manager> makeManager(const Manager::BundleInfo& bundle) {
    return makeManager(bundle, feedURL());
  }
  std::unique_ptr<Manager> makeManager(const Manager::BundleInfo& bundle,
                                       std::optional<std::string> feed) {
    return std::make_unique<Manager>(*defaults, bundle, std::move(feed), [this] { return now; },
                                     [] { return std::string("6.1.0"); });
  }

  void serve(test::ScriptedHTTPServer::Response response) { server.route(feedPath, response); }

  // Runs one check to its end.
  void check(bool manual) {
    const auto outcome = test::runUntilDone(manager->checkForUpdates(manual), 20s);
    ASSERT_TRUE(outcome.has_value()) << "the check did not end";
    EXPECT_FALSE(manager->checking());
  }

  std::optional<double> storedLastCheck() const {
    const auto value = UserDefaults(defaults->filePath()).object(Manager::lastCheckKey);
    if (!value || !std::holds_alternative<double>(*value)) return std::nullopt;
    return std::get<double>(*value);
  }
};

TEST_F(DirectDistributionTest, ManualCheckReportsEachOutcomeOfTheFetch) {
  struct Case {
    const char* name;
    test::ScriptedHTTPServer::Response response;
    const char* status;
    bool offered;
  };
  auto withLength = [](std::string body, std::optional<std::int64_t> length) {
    auto response = answer(std::move(body));
    response.announcedLength = length;
    return response;
  };
  auto redirect = [](int status) {
    auto response = answer("", status);
    response.headers = {{"Location", "/releases/moved.json"}};
    return response;
  };
  const Case cases[] = {
      {"newer release", answer(feedText("1.3.0")), updateText, true},
      {"same version and build", answer(feedText("1.2.3", 5)), noUpdateText, false},
      {"older version", answer(feedText("1.2.2", 99)), noUpdateText, false},
      {"version that does not parse", answer(feedText("1.3")), noUpdateText, false},
      {"version part above the limit", answer(feedText("1.2.1000000")), noUpdateText, false},
      {"another channel", answer(feedText("1.3.0", 9, "store")), failureText, false},
      {"malformed JSON", answer(R"({"schemaVersion": 1, "product": )"), failureText, false},
      {"HTML instead of the feed", answer("<html><body>Maintenance</body></html>"), failureText,
       false},
      {"empty body", answer(""), failureText, false},
      {"302 is not followed", redirect(302), failureText, false},
      {"301 is not followed", redirect(301), failureText, false},
      {"404", answer("not here", 404), failureText, false},
      {"500 with a feed body", answer(feedText("1.3.0"), 500), failureText, false},
      {"announced 65,537 bytes", withLength(paddedFeed(65'537), 65'537), failureText, false},
      {"announced exactly 65,536 bytes", withLength(paddedFeed(65'536), 65'536), updateText, true},
      {"unannounced body of exactly 65,536 bytes", withLength(paddedFeed(65'536), std::nullopt),
       updateText, true},
      {"unannounced body of 65,537 bytes", withLength(paddedFeed(65'537), std::nullopt),
       failureText, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager = makeManager({"1.2.3", "5"});
    server.route("/releases/moved.json", answer(feedText("1.3.0")));
    serve(c.response);
    const std::size_t requestsBefore = server.requestCount();
    check(/*manual=*/true);
    EXPECT_EQ(manager->status(), c.status);
    EXPECT_EQ(manager->availableUpdate().has_value(), c.offered);
    if (c.offered) {
      EXPECT_EQ(*manager->availableUpdate(),
                (DirectUpdateFeed::Release{"1.3.0", 9, "5.10.0", releasePage}));
    }
    // One request for the feed, never one for a redirect's target.
    EXPECT_EQ(server.requestCount(), requestsBefore + 1);
    EXPECT_EQ(storedLastCheck(), secondsSince1970(now));
  }
  for (const auto& request : server.requests()) EXPECT_EQ(request.path, feedPath);
}

TEST_F(DirectDistributionTest, AFailedFetchKeepsTheOfferAndAnEmptyFeedClearsIt) {
  serve(answer(feedText("1.3.0")));
  check(/*manual=*/false);
  ASSERT_TRUE(manager->availableUpdate());
  // Automatic checks leave no status text.
  EXPECT_EQ(manager->status(), "");

  serve(answer("{broken"));
  check(/*manual=*/true);
  EXPECT_EQ(manager->status(), failureText);
  EXPECT_TRUE(manager->availableUpdate()) << "a failed fetch keeps the last offer";

  serve(answer(R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct"})"));
  now += 86'400s;
  check(/*manual=*/false);
  EXPECT_FALSE(manager->availableUpdate()) << "a fetch with nothing on offer clears it";
  EXPECT_EQ(manager->status(), failureText) << "an automatic check leaves the status alone";
}

TEST_F(DirectDistributionTest, AutomaticChecksFetchAtMostOnceADay) {
  serve(answer(feedText("1.3.0")));
  struct Case {
    const char* name;
    std::optional<UserDefaults::Value> stored;
    bool fetches;
  };
  const double nowSeconds = secondsSince1970(now);
  const Case cases[] = {
      {"nothing stored", std::nullopt, true},
      {"86,399 seconds ago", nowSeconds - 86'399, false},
      {"one second ago", nowSeconds - 1, false},
      {"just now", nowSeconds, false},
      {"86,400 seconds ago", nowSeconds - 86'400, true},
      {"a week ago", nowSeconds - 7 * 86'400.0, true},
      // The clock was set back: a start in the future must not hold checks off.
      {"an hour in the future", nowSeconds + 3'600, true},
      {"years in the future", nowSeconds + 1e9, true},
      {"a value of another type", UserDefaults::Value(std::string("2030-01-01T00:00:00Z")), true},
      {"an integer", UserDefaults::Value(std::int64_t(1'800'000'000)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) {
      defaults->set(Manager::lastCheckKey, *c.stored);
    } else {
      defaults->remove(Manager::lastCheckKey);
    }
    const std::size_t before = server.requestCount();
    check(/*manual=*/false);
    EXPECT_EQ(server.requestCount() - before, c.fetches ? 1u : 0u);
    if (c.fetches) EXPECT_EQ(storedLastCheck(), nowSeconds);
  }
}

TEST_F(DirectDistributionTest, AManualCheckAlwaysFetchesAndRestartsTheDay) {
  serve(answer(feedText("1.3.0")));
  const Date start = now;
  check(/*manual=*/false);
  ASSERT_EQ(server.requestCount(), 1u);

  now = start + 3600s;
  check(/*manual=*/true);
  EXPECT_EQ(server.requestCount(), 2u) << "a manual check ignores the throttle";

  // The day now counts from the manual check.
  now = start + 86'400s;
  check(/*manual=*/false);
  EXPECT_EQ(server.requestCount(), 2u);
  now = start + 3600s + 86'400s;
  check(/*manual=*/false);
  EXPECT_EQ(server.requestCount(), 3u);

  // A failed fetch counts for the throttle too.
  serve(answer("", 503));
  now += 86'400s;
  check(/*manual=*/false);
  now += 60s;
  check(/*manual=*/false);
  EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(DirectDistributionTest, ACallWhileACheckRunsChangesNothing) {
  auto slow = answer(feedText("1.3.0"));
  slow.pieceSize = 40;
  slow.pieceDelay = 100ms;
  serve(slow);
  std::optional<Outcome<void>> first;
  auto running = manager->checkForUpdates(false).start([&](Outcome<void> o) { first = o; });
  ASSERT_TRUE(manager->checking());

  // The second call returns at once.
  ASSERT_TRUE(test::runUntilDone(manager->checkForUpdates(true), 1s));
  EXPECT_TRUE(manager->checking());
  EXPECT_EQ(manager->status(), "") << "not even a manual call's status changes";

  ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }, 20s));
  EXPECT_FALSE(manager->checking());
  EXPECT_TRUE(manager->availableUpdate());
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(DirectDistributionTest, CancellingACheckEndsItQuietly) {
  serve(answer(feedText("1.3.0")));
  check(/*manual=*/true);
  ASSERT_EQ(manager->status(), updateText);

  auto silent = answer("");
  silent.neverAnswer = true;
  serve(silent);
  std::optional<Outcome<void>> outcome;
  auto running = manager->checkForUpdates(true).start([&](Outcome<void> o) { outcome = o; });
  ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 2; }));
  running->cancel();
  ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 30s));
  EXPECT_FALSE(manager->checking());
  EXPECT_EQ(manager->status(), updateText) << "a cancelled manual check leaves the status";
  EXPECT_TRUE(manager->availableUpdate());
}

TEST_F(DirectDistributionTest, TheRunningVersionComesFromTheBuild) {
  struct Case {
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildText;
    const char* version;
    std::int64_t build;
  };
  const Case cases[] = {
      {"0.1.0", "1", "0.1.0", 1},
      {std::nullopt, "7", "1.2.0", 7},
      {"2.0.0", std::nullopt, "2.0.0", 0},
      {"2.0.0", "+12", "2.0.0", 12},
      {"2.0.0", "-3", "2.0.0", -3},
      {"2.0.0", "12a", "2.0.0", 0},
      {"2.0.0", "seven", "2.0.0", 0},
      {"2.0.0", "", "2.0.0", 0},
      {"2.0.0", " 5", "2.0.0", 0},
      {"2.0.0", "+", "2.0.0", 0},
      {"2.0.0", "99999999999999999999", "2.0.0", 0},
      {"2.0.0", "-9223372036854775808", "2.0.0", INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buildText.value_or("(none)"));
    const auto made = makeManager({c.shortVersion, c.buildText});
    EXPECT_EQ(made->version(), c.version);
    EXPECT_EQ(made->build(), c.build);
  }
  EXPECT_EQ(Manager::BundleInfo::main().shortVersionString, "0.1.0");

  // Without a version of its own the installation compares as 1.2.0: 1.2.1 is newer.
  manager = makeManager({std::nullopt, "1"});
  serve(answer(feedText("1.2.1")));
  check(/*manual=*/true);
  EXPECT_TRUE(manager->availableUpdate());
}

TEST(DirectDistributionManager, OperatingSystemVersionIsTheKernelReleaseNumbers) {
  struct Case {
    const char* release;
    const char* version;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64", "6.1.0"},
      {"5.15.133.1-microsoft-standard-WSL2", "5.15.133"},
      {"6.5", "6.5.0"},
      {"6", "6.0.0"},
      {"6.8.0-rc3", "6.8.0"},
      {"4.19.0+", "4.19.0"},
      {"", "0.0.0"},
      {"linux", "0.0.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Manager::operatingSystemVersion(c.release), c.version) << c.release;
  }
  // The running system's version is always three numbers.
  const std::string running = Manager::operatingSystemVersion();
  EXPECT_EQ(std::count(running.begin(), running.end(), '.'), 2) << running;
}

TEST(DirectDistributionManager, TheSharedCheckFetchesOnlyARealProductSiteFeed) {
  // The shipped program's check goes to the product's host or nowhere: a variable of the
  // environment that once pointed it elsewhere is ignored.
  setenv("KVN_UPDATE_FEED_URL", test::unreachableFeedURL, /*overwrite=*/1);
  test::TemporaryDirectory folder;
  UserDefaults defaults(folder / "defaults.json");
  const auto standard = KavennaApp::Services::standard(defaults);
  const std::optional<std::string> expected =
      ProductSite::isPlaceholder()
          ? std::nullopt
          : std::optional<std::string>("https://" + ProductSite::host() + "/releases/direct.json");
  EXPECT_EQ(Manager::standardFeedURL(), expected);
  EXPECT_EQ(standard.updates->feedURL(), expected);
  EXPECT_EQ(standard.updates->checksAreConfigured(), expected.has_value());
  unsetenv("KVN_UPDATE_FEED_URL");
}

TEST(DirectDistributionManager, APlaceholderProductHostHasNoSiteToAsk) {
  struct Case {
    const char* host;
    bool placeholder;
  };
  const Case cases[] = {
      {"kavenna.example", true},   {"KAVENNA.Example", true},     {"kavenna.example.", true},
      {"example", true},           {"updates.invalid", true},     {"", true},
      {".", true},                 {"kavenna.app", false},        {"example.com", false},
      {"kavenna.examples", false}, {"www.example.org", false},    {"127.0.0.1:8443", false},
      {"localhost", false},        {"example.invalid.net", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProductSite::isPlaceholderHost(c.host), c.placeholder) << "\"" << c.host << "\"";
  }
  // This build's default host is the placeholder unless the build named a real one.
  EXPECT_EQ(ProductSite::isPlaceholder(), ProductSite::isPlaceholderHost(ProductSite::host()));
}

TEST_F(DirectDistributionTest, WithoutAFeedNoCheckFetchesOrChangesAnything) {
  serve(answer(feedText("1.3.0")));
  manager = makeManager({"1.2.3", "5"}, std::nullopt);
  EXPECT_FALSE(manager->checksAreConfigured());
  int changes = 0;
  manager->signalChanged().connect([&] { ++changes; });
  for (const bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "automatic");
    ASSERT_TRUE(test::runUntilDone(manager->checkForUpdates(manual), 1s));
    EXPECT_FALSE(manager->checking());
    EXPECT_EQ(manager->status(), "");
    EXPECT_FALSE(manager->availableUpdate());
  }
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(server.requestCount(), 0u);
  // No check started, so none counts for the throttle.
  EXPECT_EQ(storedLastCheck(), std::nullopt);
}

// The banner and the settings section, on windows under the test display.
class DirectDistributionViewTest : public DirectDistributionTest {
 protected:
  std::unique_ptr<MainWindow> mainWindow;
  std::unique_ptr<Gtk::Window> settingsWindow;
  AppUpdateSettingsSection* section = nullptr;

  void TearDown() override {
    for (Gtk::Window* window : {static_cast<Gtk::Window*>(mainWindow.get()), settingsWindow.get()}) {
      if (window) window->set_visible(false);
    }
    test::runFor(50ms);
    DirectDistributionTest::TearDown();
    mainWindow.reset();
    settingsWindow.reset();
  }

  void openMainWindow() {
    mainWindow = std::make_unique<MainWindow>(*manager);
    mainWindow->present();
  }

  // The section in the update slot of a settings view, as the settings window shows it.
  void openSettingsSection() {
    settingsWindow = std::make_unique<Gtk::Window>();
    settingsWindow->set_default_size(520, 640);
    auto& view = *Gtk::make_managed<SettingsView>(NotificationManager::create(*defaults, {}),
                                                  *defaults);
    section = Gtk::make_managed<AppUpdateSettingsSection>(*manager);
    view.updateSectionSlot().append(*section);
    view.updateSectionSlot().set_visible(true);
    settingsWindow->set_child(view);
    settingsWindow->present();
  }

  static void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }
};

TEST_F(DirectDistributionViewTest, ANewerReleaseShowsInTheBannerAndTheSection) {
  serve(answer(feedText("1.3.0")));
  openSettingsSection();
  test::runFor(50ms);
  // Nothing on offer yet: the section shows the button and the note only.
  EXPECT_FALSE(section->updateLinkRow().get_visible());
  EXPECT_FALSE(section->statusLabel().get_visible());
  EXPECT_TRUE(section->noteLabel().get_visible());
  EXPECT_EQ(section->headerLabel().get_text(), "アプリの更新");
  EXPECT_EQ(section->checkButton().get_label(), "更新を確認");

  // The main window's banner runs the automatic check as soon as it is on screen.
  openMainWindow();
  DirectDistributionBanner& banner = mainWindow->updateBanner();
  EXPECT_EQ(mainWindow->get_child()->get_first_child(), &banner) << "the banner is the first row";
  ASSERT_TRUE(test::waitUntil([&] { return manager->availableUpdate().has_value(); }, 10s));
  test::runFor(50ms);
  EXPECT_EQ(server.requestCount(), 1u);

  const Glib::ustring label = "アップデート 1.3.0 があります";
  EXPECT_TRUE(banner.updateLink().get_visible());
  EXPECT_EQ(banner.updateLink().get_label(), label);
  EXPECT_EQ(banner.updateLink().get_uri(), releasePage);
  EXPECT_TRUE(section->updateLinkRow().get_visible());
  EXPECT_EQ(section->updateLink().get_label(), label);
  EXPECT_EQ(section->updateLink().get_uri(), releasePage);
  EXPECT_FALSE(section->statusLabel().get_visible()) << "automatic checks leave no status";
  test::saveScreenshotIfAsked(*mainWindow, "update-banner");

  // A manual check from the section's button leaves its outcome under the note.
  click(section->checkButton());
  ASSERT_TRUE(test::waitUntil([&] { return !manager->status().empty(); }, 10s));
  test::runFor(50ms);
  EXPECT_TRUE(section->statusLabel().get_visible());
  EXPECT_EQ(section->statusLabel().get_text(), updateText);
  EXPECT_TRUE(section->statusLabel().get_selectable());
  test::saveScreenshotIfAsked(*settingsWindow, "update-section");
}

TEST_F(DirectDistributionViewTest, TheButtonIsDisabledWhileTheBannersCheckRuns) {
  auto slow = answer(feedText("1.2.3", 5));
  slow.pieceSize = 30;
  slow.pieceDelay = 100ms;
  serve(slow);
  openSettingsSection();
  test::runFor(30ms);
  EXPECT_TRUE(section->checkButton().get_sensitive());
  openMainWindow();
  ASSERT_TRUE(test::waitUntil([&] { return manager->checking(); }));
  EXPECT_FALSE(section->checkButton().get_sensitive());
  ASSERT_TRUE(test::waitUntil([&] { return !manager->checking(); }, 20s));
  EXPECT_TRUE(section->checkButton().get_sensitive());
  // Nothing on offer: the banner's row holds nothing.
  EXPECT_FALSE(mainWindow->updateBanner().updateLink().get_visible());

  click(section->checkButton());
  ASSERT_TRUE(test::waitUntil([&] { return !manager->status().empty(); }, 20s));
  test::runFor(30ms);
  EXPECT_EQ(section->statusLabel().get_text(), noUpdateText);
  EXPECT_FALSE(section->updateLinkRow().get_visible());
}

TEST_F(DirectDistributionViewTest, ABuildWithoutUpdateChecksSaysSoAndNeverChecks) {
  serve(answer(feedText("1.3.0")));
  manager = makeManager({"1.2.3", "5"}, std::nullopt);
  openSettingsSection();
  openMainWindow();
  test::runFor(100ms);
  EXPECT_FALSE(mainWindow->updateBanner().isCheckingPeriodically());
  EXPECT_FALSE(section->checkButton().get_sensitive());
  EXPECT_TRUE(section->statusLabel().get_visible());
  EXPECT_EQ(section->statusLabel().get_text(), notConfiguredText);
  // The failure text of a check never appears, however often the button is pressed.
  click(section->checkButton());
  test::runFor(100ms);
  EXPECT_EQ(section->statusLabel().get_text(), notConfiguredText);
  EXPECT_FALSE(section->updateLinkRow().get_visible());
  EXPECT_EQ(server.requestCount(), 0u);
  test::saveScreenshotIfAsked(*settingsWindow, "update-section-not-configured");
}

TEST_F(DirectDistributionViewTest, TheBannerRetestsTheThrottleWhileShownAndStopsWhenHidden) {
  serve(answer(feedText("1.3.0")));
  // A banner that asks every 40 ms instead of every minute.
  Gtk::Window window;
  window.set_default_size(400, 60);
  auto& banner = *Gtk::make_managed<DirectDistributionBanner>(*manager, 40ms);
  window.set_child(banner);
  EXPECT_FALSE(banner.isCheckingPeriodically()) << "no checks before the row is on screen";
  window.present();
  ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
  EXPECT_TRUE(banner.isCheckingPeriodically());

  // Many intervals within the day: the throttle holds.
  test::runFor(400ms);
  EXPECT_EQ(server.requestCount(), 1u);

  // Once the day has passed, the next automatic check fetches.
  now += 86'400s;
  ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 2; }));

  // Hiding the window ends the row's task; no check follows, however long the day.
  ASSERT_TRUE(test::waitUntil([&] { return !manager->checking(); }));
  window.set_visible(false);
  test::runFor(50ms);
  EXPECT_FALSE(banner.isCheckingPeriodically());
  now += 10 * 86'400s;
  test::runFor(300ms);
  EXPECT_EQ(server.requestCount(), 2u);

  // Showing it again starts the checks again.
  window.present();
  ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 3; }));
  ASSERT_TRUE(test::waitUntil([&] { return !manager->checking(); }));
  window.set_visible(false);
  test::runFor(30ms);
}

}  // namespace
}  // namespace kvn
