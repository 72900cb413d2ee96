#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "KVNCore/Sites/SiteMetadata.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryBulkRegistration.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "Support/FaultInjectingFileManager.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/ScriptedHTTPServer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using Result = LibraryViewModel::BulkRegistrationResult;
using Property = LibraryViewModel::Property;
using Skipped = std::map<std::string, std::string>;

std::string notURL() { return KVNLocalization::text("URL として解釈できません"); }
std::string internalAddress() { return KVNLocalization::text("内部アドレスのため登録できません"); }
std::string alreadyWaiting() { return KVNLocalization::text("すでに撮影待ちです"); }
std::string notSaved() { return KVNLocalization::text("保存できませんでした"); }

std::string registeredNotice(std::int64_t registered) {
  return KVNLocalization::text(
      "ページ一括登録: %lld 件を撮影待ちに追加しました。「撮影待ちを表示」から順に取り込めます。",
      {registered});
}
std::string registeredWithSkipsNotice(std::int64_t registered, std::int64_t skipped) {
  return KVNLocalization::text(
      "ページ一括登録: %lld 件を撮影待ちに追加しました（%lld 件スキップ）。「撮影待ちを表示」から順に取り込めます。",
      {registered, skipped});
}
std::string nothingAddedNotice(std::int64_t skipped) {
  return KVNLocalization::text(
      "ページ一括登録: 追加できるページがありませんでした（%lld 件スキップ）。", {skipped});
}

// Registers through the view model and waits for the report on the main thread.
Result registerAndWait(LibraryViewModel& model, std::vector<std::string> entries) {
  std::optional<Result> result;
  model.bulkRegister(std::move(entries), [&](Result r) { result = std::move(r); });
  EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 60s));
  test::ViewModelLibrary::waitForEdits(model);
  return result.value_or(Result{});
}

// The loaded items waiting for capture since `since`, by URL.
std::map<std::string, int> waitingURLs(const LibraryViewModel& model, Date since) {
  std::map<std::string, int> urls;
  for (const LibraryItem& item : *model.items()) {
    if (item->captureWaitingAt == since) ++urls[item->url];
  }
  return urls;
}

TEST(LibraryBulkRegistration, EachEntryIsRegisteredSkippedOrPassedOverAsTheListExpects) {
  const std::string waitingPage = "https://waiting.example/article";
  struct Case {
    std::string name;
    std::vector<std::string> entries;
    std::int64_t registered;
    Skipped skipped;
    // The URLs that are waiting since the run afterwards.
    std::map<std::string, int> newlyWaiting;
    std::optional<std::string> notice;
    bool reloaded;
  };
  const std::vector<Case> cases = {
      {"bare host with blanks", {"  \texample.com \n"}, 1, {}, {{"https://example.com", 1}},
       registeredNotice(1), true},
      {"file-transfer scheme kept as typed", {" ftp://files.example.com/a "}, 0,
       {{" ftp://files.example.com/a ", notURL()}}, {}, nothingAddedNotice(1), false},
      {"no host", {"https://", "http:///path"}, 0,
       {{"https://", notURL()}, {"http:///path", notURL()}}, {}, nothingAddedNotice(2), false},
      {"link-local literals under the prepared text",
       {" 169.254.169.254/latest/meta-data ", "http://[fe80::1]/"}, 0,
       {{"https://169.254.169.254/latest/meta-data", internalAddress()},
        {"http://[fe80::1]/", internalAddress()}},
       {}, nothingAddedNotice(2), false},
      {"one page twice with a trailing slash and an upper-case host",
       {"https://news.example/page", "https://NEWS.Example/page/"}, 1, {},
       {{"https://news.example/page", 1}}, registeredNotice(1), true},
      {"a page already waiting", {waitingPage}, 0, {{waitingPage, alreadyWaiting()}}, {},
       nothingAddedNotice(1), false},
      {"registered and skipped together", {"a.example/1", "gopher://a.example/", waitingPage}, 1,
       {{"gopher://a.example/", notURL()}, {waitingPage, alreadyWaiting()}},
       {{"https://a.example/1", 1}}, registeredWithSkipsNotice(1, 2), true},
      {"an empty list", {}, 0, {}, {}, std::nullopt, false},
      {"blank lines and comments", {"", "   ", "\n\t", "# pages to read", "  #later"}, 0, {}, {},
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    const Date earlier = test::dateAt(1'690'000'000);
    const ItemMetadata waiting = library.add({.url = waitingPage, .captureWaitingAt = earlier});
    auto model = library.open();
    library.now = test::dateAt(1'700'100'000);
    int itemsPublished = 0;
    model->signalPropertyChanged().connect([&](Property property) {
      if (property == Property::items) ++itemsPublished;
    });

    const Result result = registerAndWait(*model, c.entries);

    EXPECT_EQ(result.registered, c.registered);
    EXPECT_EQ(result.skipped, c.skipped);
    EXPECT_EQ(model->warningMessage(), c.notice);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(itemsPublished > 0, c.reloaded);
    if (c.reloaded) EXPECT_EQ(waitingURLs(*model, library.now), c.newlyWaiting);
    // The page that was already waiting keeps its own waiting time.
    EXPECT_EQ(library.store().loadItem(waiting.id).captureWaitingAt, earlier);
    // Nothing else reached the disk.
    const auto stored = library.store().loadAllItems();
    EXPECT_EQ(static_cast<std::int64_t>(stored.items.size()), 1 + c.registered);
  }
}

TEST(LibraryBulkRegistration, ARefusedWriteGateSkipsEveryEntryUnderItsNoticeAndWritesNothing) {
  test::TemporaryDirectory elsewhere;
  test::ViewModelLibrary library;
  library.add({.url = "https://kept.example/"});
  auto model = library.open();
  // A new library location takes effect only at the next launch: until then nothing is added.
  AppSettings::setLibraryLocationPath(elsewhere.path() / "Other.library", library.defaults());

  std::optional<Result> result;
  model->bulkRegister({"example.com", "ftp://x.example/", "example.com", "  "},
                      [&](Result r) { result = std::move(r); });

  // The answer comes at once, before the main loop turns.
  ASSERT_TRUE(result);
  const std::string gate = model->warningMessage().value_or("");
  EXPECT_FALSE(gate.empty());
  EXPECT_EQ(result->registered, 0);
  EXPECT_EQ(result->skipped,
            (Skipped{{"example.com", gate}, {"ftp://x.example/", gate}, {"  ", gate}}));
  EXPECT_FALSE(model->isEditingLibrary());
  EXPECT_EQ(library.store().loadAllItems().items.size(), 1U);
}

TEST(LibraryBulkRegistration, AFailedSaveIsThatPagesReasonAndTheOthersGoOn) {
  test::TemporaryDirectory folder;
  test::FaultInjectingFileManager files;
  const LibraryStore store(folder.path() / "Library.library", files);
  store.ensureLibraryExists();
  const Date at = test::dateAt(1'700'000'000);
  // The calls one registration of a new page makes.
  files.reset(0);
  ASSERT_EQ(LibraryBulkRegistration::registerEntries(store, {"https://one.example/"}, at, nullptr)
                .registered,
            1);
  const int callsPerPage = files.mutatingCallCount();

  // The first call of the third page fails.
  files.reset(callsPerPage + 1);
  const LibraryBulkRegistration::Result result = LibraryBulkRegistration::registerEntries(
      store, {"https://two.example/", "three.example/x", "https://four.example/"}, at, nullptr);

  EXPECT_EQ(result.registered, 2);
  EXPECT_EQ(result.skipped, (Skipped{{"https://three.example/x", notSaved()}}));
  std::map<std::string, int> stored;
  for (const ItemMetadata& item : store.loadAllItems().items) ++stored[item.url];
  EXPECT_EQ(stored, (std::map<std::string, int>{{"https://one.example/", 1},
                                                {"https://two.example/", 1},
                                                {"https://four.example/", 1}}));
}

TEST(LibraryBulkRegistration, FiveThousandPastedLinesGiveTheRightCountsWithoutStallingTheMainLoop) {
  test::ViewModelLibrary library;
  const std::string waitingPage = "https://site.example/waiting";
  library.add({.url = waitingPage, .captureWaitingAt = test::dateAt(1'690'000'000)});
  library.add({.url = "https://site.example/captured"});
  auto model = library.open();

  // Ten kinds of line, in turn: a new page, a blank line, a comment, a file-transfer address, a
  // link-local address, the new page again in another spelling, a page already in the library
  // (waiting, or only captured), a host without a scheme, an address of another scheme, and an
  // empty line.
  std::vector<std::string> lines;
  std::int64_t expectedRegistered = 0;
  Skipped expectedSkipped;
  for (int i = 0; lines.size() < 5000; ++i) {
    const std::string linkLocal = fmt::format("http://169.254.0.{}/", i % 250 + 1);
    lines.push_back(fmt::format("https://site.example/page/{}", i));
    lines.push_back("   ");
    lines.push_back(fmt::format("# section {}", i));
    lines.push_back(fmt::format("ftp://site.example/{}", i));
    lines.push_back(linkLocal);
    lines.push_back(fmt::format("HTTPS://SITE.example/page/{}/", i));
    lines.push_back(i % 2 == 0 ? waitingPage : "https://site.example/captured");
    lines.push_back(fmt::format("  host{}.example/a  ", i));
    lines.push_back(fmt::format("javascript://x{}", i));
    lines.push_back("");
    expectedRegistered += 2;
    expectedSkipped[fmt::format("ftp://site.example/{}", i)] = notURL();
    expectedSkipped[linkLocal] = internalAddress();
    expectedSkipped[fmt::format("javascript://x{}", i)] = notURL();
  }
  expectedSkipped[waitingPage] = alreadyWaiting();
  // The captured page is newly marked the first time; its repeats are dropped as met before.
  expectedRegistered += 1;
  ASSERT_EQ(expectedRegistered, 1001);
  ASSERT_EQ(expectedSkipped.size(), 1251U);

  test::MainLoopStallProbe probe(5ms);
  const auto started = std::chrono::steady_clock::now();
  const Result result = registerAndWait(*model, lines);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(result.registered, expectedRegistered);
  EXPECT_EQ(result.skipped, expectedSkipped);
  EXPECT_EQ(model->warningMessage(),
            registeredWithSkipsNotice(expectedRegistered,
                                      static_cast<std::int64_t>(expectedSkipped.size())));
  EXPECT_EQ(model->items()->size(), static_cast<std::size_t>(expectedRegistered) + 1);
  testing::Test::RecordProperty(
      "registrationMilliseconds",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  testing::Test::RecordProperty("longestMainLoopStallMilliseconds",
                                static_cast<int>(probe.longestMilliseconds()));
  // The registration runs on the edit worker; the bound is generous for a loaded machine.
  EXPECT_LT(probe.longestMilliseconds(), 1000.0);
}

// A site served by a loopback server under a public-looking name. The discovery reads robots.txt
// and the default sitemap over https on port 443, where nothing listens, so only the sitemap URL
// kept in the site's record can offer pages.
class SitemapDiscoveryTest : public ::testing::Test {
 protected:
  test::ScriptedHTTPServer server;

  std::string siteURL(const std::string& path) const {
    return fmt::format("http://www.example.com:{}{}", server.port(), path);
  }
  GuardedConnectionPolicy policy() const {
    return GuardedConnectionPolicy{
        .admitsLoopback = true,
        .pinnedAddresses = {fmt::format("www.example.com:{}:127.0.0.1", server.port()),
                            "www.example.com:443:127.0.0.1", "other.example:443:127.0.0.1"}};
  }
};

TEST_F(SitemapDiscoveryTest, TheFetcherIsAskedForTheLowerCasedHostWithItsStoredSitemap) {
  server.route("/kept-sitemap.xml",
               test::ScriptedHTTPServer::Response{
                   200, {},
                   "<?xml version=\"1.0\"?>\n"
                   "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                   "<url><loc>https://www.example.com/a</loc></url>"
                   "<url><loc>https://www.example.com/b</loc></url></urlset>\n"});
  test::ViewModelLibrary library;
  auto model = library.open();
  model->siteStore().saveSite(SiteMetadata("www.example.com", siteURL("/kept-sitemap.xml")));

  // Log lines name a URL's port and path only when debug logging is on.
  ::setenv("G_MESSAGES_DEBUG", "all", 1);
  struct Case {
    std::string typed;
    std::string host;
    bool found;
  };
  const std::vector<Case> cases = {
      {"WWW.Example.COM/blog/2023", "www.example.com", true},
      {"  https://www.EXAMPLE.com:8443/x?y  ", "www.example.com", true},
      {"http://WWW.EXAMPLE.COM/", "www.example.com", true},
      {"Other.Example", "other.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    test::LogRecorder log;
    auto outcome = test::runUntilDone(model->discoverSitemap(c.typed, policy()), 60s);
    // The fetches that failed (robots.txt and the default sitemap, on port 443) were made for
    // the lower-cased host alone: no scheme, port or path typed with it.
    std::set<std::string> failedFetches;
    for (const std::string& line : log.lines()) {
      const std::string marker = "sitemap: 取得失敗: ";
      if (const std::size_t at = line.find(marker); at != std::string::npos) {
        const std::string rest = line.substr(at + marker.size());
        failedFetches.insert(rest.substr(0, rest.find(' ')));
      }
    }
    EXPECT_EQ(failedFetches, (std::set<std::string>{"https://" + c.host + "/robots.txt",
                                                    "https://" + c.host + "/sitemap.xml"}));
    ASSERT_TRUE(outcome);
    const LibraryViewModel::SitemapDiscoveryResult result = outcome->take();
    if (c.found) {
      ASSERT_TRUE(std::holds_alternative<SitemapDiscovery>(result));
      const auto& discovery = std::get<SitemapDiscovery>(result);
      EXPECT_EQ(discovery.pageURLs,
                (std::vector<std::string>{"https://www.example.com/a", "https://www.example.com/b"}));
      EXPECT_EQ(discovery.sitemapsRead,
                (std::vector<std::string>{siteURL("/kept-sitemap.xml")}));
    } else {
      ASSERT_TRUE(std::holds_alternative<SitemapFetchError>(result));
      EXPECT_EQ(std::get<SitemapFetchError>(result).errorCase(),
                SitemapFetchError::Case::noSitemapFound);
    }
  }
  ::unsetenv("G_MESSAGES_DEBUG");
  // Nothing was stored by the discoveries.
  EXPECT_EQ(model->siteStore().loadSite("other.example"), std::nullopt);
}

}  // namespace
}  // namespace kvn
