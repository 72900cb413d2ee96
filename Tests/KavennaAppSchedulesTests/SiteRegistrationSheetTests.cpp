#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gdkmm/clipboard.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>

#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNCore/Sites/SiteMetadata.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Schedules/CandidateRow.hpp"
#include "KavennaApp/Schedules/SiteRegistrationSheet.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "SheetFixture.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/ScriptedHTTPServer.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using KVNLocalization::text;
using Mode = SiteRegistrationSheet::InputMode;

std::string sitemapOf(const std::vector<std::string>& pages) {
  std::string body =
      "<?xml version=\"1.0\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
  for (const std::string& page : pages) body += "<url><loc>" + page + "</loc></url>";
  return body + "</urlset>\n";
}

// A site served by a loopback server under a public-looking name; its record names the sitemap
// on the server (the default places over https on port 443 find nothing listening).
class SiteRegistrationSheetTest : public test::SheetFixture {
 protected:
  test::ScriptedHTTPServer server;
  bool dismissed = false;

  std::unique_ptr<SiteRegistrationSheet> makeSheet() {
    GuardedConnectionPolicy policy{
        .admitsLoopback = true,
        .pinnedAddresses = {fmt::format("www.example.com:{}:127.0.0.1", server.port()),
                            "www.example.com:443:127.0.0.1", "www.example.com:80:127.0.0.1"}};
    auto sheet = std::make_unique<SiteRegistrationSheet>(&parent, *model,
                                                         [this] { dismissed = true; }, policy);
    sheet->present();
    return sheet;
  }

  // A sheet in the paste mode with 5,000 pages pasted, not yet parsed.
  std::unique_ptr<SiteRegistrationSheet> sheetWithManyPagesPasted() {
    auto sheet = makeSheet();
    sheet->setMode(Mode::paste);
    std::string pasted;
    for (int page = 0; page < 5'000; ++page) {
      pasted += fmt::format("https://many.example/page/{}\r\n", page);
    }
    sheet->pasteEditor().setText(pasted);
    return sheet;
  }

  void keepSitemapAt(const std::string& path) {
    model->siteStore().saveSite(SiteMetadata(
        "www.example.com", fmt::format("http://www.example.com:{}{}", server.port(), path)));
  }

  static std::vector<std::string> listed(SiteRegistrationSheet& sheet) {
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < sheet.candidates().size(); ++i) {
      urls.push_back(sheet.candidates().url(i));
    }
    return urls;
  }
};

TEST_F(SiteRegistrationSheetTest, APastedListBecomesCandidatesThatJoinTheWaitingFolder) {
  open();
  library.add({.url = "https://a.example/waiting", .captureWaitingAt = library.now});
  test::ViewModelLibrary::reloadAndWait(*model);
  auto sheet = makeSheet();
  EXPECT_EQ(sheet->mode(), Mode::sitemap);
  sheet->pasteModeButton().set_active(true);
  ASSERT_EQ(sheet->mode(), Mode::paste);
  EXPECT_FALSE(sheet->parseButton().get_sensitive());

  sheet->pasteEditor().setText(
      "# pages to watch\r\nhttps://a.example/one\r\n\r\na.example/two\r\nhttps://a.example/one\r\n"
      "ftp://a.example/file\r\nhttps://a.example/waiting\r\n");
  click(sheet->parseButton());
  EXPECT_EQ(listed(*sheet), (std::vector<std::string>{"https://a.example/one",
                                                      "https://a.example/two",
                                                      "https://a.example/waiting"}));
  EXPECT_EQ(sheet->notice(), text("%lld 件を認識しました（%lld 行は無効として無視）。", {3, 1}));
  EXPECT_EQ(sheet->selectionCountLabel().get_text().raw(), text("%lld / %lld 件選択", {3, 3}));
  // With candidates the editor is at most 150 high.
  EXPECT_EQ(sheet->pasteEditor().maxHeight(), SiteRegistrationSheet::editorMaxHeightWithCandidates);
  EXPECT_EQ(sheet->get_default_widget(), &sheet->registerButton());

  click(sheet->registerButton());
  EXPECT_TRUE(sheet->isRegistering());
  EXPECT_EQ(sheet->registerButton().get_label().raw(), text("登録中…"));
  EXPECT_FALSE(sheet->registerButton().get_sensitive());
  ASSERT_TRUE(test::waitUntil([&] { return !sheet->isRegistering(); }));
  test::ViewModelLibrary::waitForEdits(*model);
  ASSERT_TRUE(sheet->registrationResult());
  EXPECT_EQ(sheet->registrationResult()->registered, 2);
  EXPECT_EQ(sheet->registrationResult()->skipped, 1);
  EXPECT_EQ(sheet->resultLabel().get_text().raw(),
            text("%lld 件を撮影待ちに追加し、%lld 件をスキップしました。", {2, 1}));
  EXPECT_EQ(sheet->candidates().size(), 0u);
  EXPECT_FALSE(sheet->registerButton().is_visible());
  // Without candidates the editor may grow to 260 again.
  EXPECT_EQ(sheet->pasteEditor().maxHeight(), SiteRegistrationSheet::editorMaxHeight);
  EXPECT_EQ(model->itemCount(SmartFolder::captureWaiting), 3);

  click(sheet->showWaitingButton());
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(model->selectedFolder(), SmartFolder::captureWaiting);
  EXPECT_NE(model->selectedItemID(), std::nullopt);
}

// Pasting a list through the clipboard and parsing it, with every frame drawn on the way: the
// editor's scroll bars come as the text outgrows it, and the candidate list with its own scroll
// bar appears below it while the editor shrinks. The sheet keeps its size, its column scrolling
// inside it, so no frame is drawn while the window waits for a new size; and nothing the toolkit
// draws may warn (the suite fails on any toolkit warning).
TEST_F(SiteRegistrationSheetTest, PastingAndParsingKeepTheSheetsSizeAndDrawWithoutWarnings) {
  open();
  auto sheet = makeSheet();
  ASSERT_TRUE(test::waitUntilSettled(*sheet));
  sheet->pasteModeButton().set_active(true);
  ASSERT_TRUE(test::waitUntilSettled(*sheet));
  const int height = sheet->get_height();
  EXPECT_EQ(height, SiteRegistrationSheet::sheetHeight);

  // The editor at its greatest height, which the candidates lower; every seventh line is long.
  sheet->pasteEditor().setHeight(SiteRegistrationSheet::editorMaxHeight);
  std::string pasted;
  for (int i = 1; i <= 300; ++i) {
    const std::string tail(i % 7 == 0 ? 150 : 10, 'x');
    pasted += fmt::format("https://a.example/pages/{}/{}\n", i, tail);
  }
  Gtk::TextView& editor = sheet->pasteEditor().textView();
  editor.get_clipboard()->set_text(pasted);
  editor.grab_focus();
  g_signal_emit_by_name(editor.gobj(), "paste-clipboard");
  ASSERT_TRUE(test::waitUntil([&] { return sheet->pasteEditor().text() == pasted; }));
  ASSERT_TRUE(test::waitUntilSettled(*sheet));

  click(sheet->parseButton());
  EXPECT_EQ(sheet->candidates().size(), 300u);
  ASSERT_TRUE(test::waitUntilSettled(*sheet));
  EXPECT_EQ(sheet->get_height(), height);
  // The list takes the room the sheet has left and ends above the bottom row of buttons, so
  // its last row is reached by scrolling the list alone.
  const auto column = sheet->page().get_vadjustment();
  EXPECT_LE(column->get_upper(), column->get_page_size());
  graphene_rect_t list{};
  graphene_rect_t buttons{};
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(sheet->candidates().gobj()),
                                        GTK_WIDGET(sheet->gobj()), &list));
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(sheet->registerButton().gobj()),
                                        GTK_WIDGET(sheet->gobj()), &buttons));
  EXPECT_LE(list.origin.y + list.size.height, buttons.origin.y);
  EXPECT_GE(list.size.height, 120);
  const auto rows = sheet->candidates().get_vadjustment();
  EXPECT_GT(rows->get_upper(), rows->get_page_size());
  // Parsing again replaces the list in place.
  click(sheet->parseButton());
  ASSERT_TRUE(test::waitUntilSettled(*sheet));
  EXPECT_EQ(sheet->candidates().size(), 300u);
  EXPECT_EQ(sheet->get_height(), height);
}

TEST_F(SiteRegistrationSheetTest, ARegistrationThatAddsNothingKeepsTheCandidates) {
  open();
  library.add({.url = "https://a.example/waiting", .captureWaitingAt = library.now});
  test::ViewModelLibrary::reloadAndWait(*model);
  auto sheet = makeSheet();
  sheet->setMode(Mode::paste);
  sheet->pasteEditor().setText("https://a.example/waiting\n");
  sheet->parsePasted();
  click(sheet->registerButton());
  ASSERT_TRUE(test::waitUntil([&] { return !sheet->isRegistering(); }));
  EXPECT_EQ(sheet->notice(),
            text("追加できるページがありませんでした。既に撮影待ちのページがないか確認してください。"));
  EXPECT_EQ(sheet->candidates().size(), 1u);
  EXPECT_FALSE(sheet->registrationResult());

  // None selected: nothing to add.
  sheet->setAll(false);
  EXPECT_FALSE(sheet->registerButton().get_sensitive());
  sheet->setAll(true);
  EXPECT_TRUE(sheet->registerButton().get_sensitive());
}

TEST_F(SiteRegistrationSheetTest, ARefusedWriteGateRegistersNothing) {
  open();
  auto sheet = makeSheet();
  sheet->setMode(Mode::paste);
  sheet->pasteEditor().setText("https://a.example/one\nhttps://a.example/two\n");
  sheet->parsePasted();
  // The library became read-only while the sheet was open.
  std::vector<std::string> alerts;
  model->signalReadOnlyAlertRequested().connect(
      [&](const std::string& message) { alerts.push_back(message); });
  model->enterReadOnlyMode("read-only");
  click(sheet->registerButton());
  EXPECT_FALSE(sheet->isRegistering());
  EXPECT_EQ(alerts, std::vector<std::string>{"read-only"});
  EXPECT_EQ(sheet->candidates().size(), 2u);
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(model->items()->size(), 0u);
}

TEST_F(SiteRegistrationSheetTest, TheSitemapModeListsThePagesOfALoopbackSitemap) {
  open();
  server.route("/sitemap-kept.xml",
               {200, {}, sitemapOf({"https://www.example.com/a", "https://www.example.com/b"})});
  keepSitemapAt("/sitemap-kept.xml");
  auto sheet = makeSheet();
  EXPECT_FALSE(sheet->fetchButton().get_sensitive());
  sheet->domainField().set_text("  WWW.Example.com  ");
  EXPECT_TRUE(sheet->fetchButton().get_sensitive());
  click(sheet->fetchButton());
  EXPECT_TRUE(sheet->isLoading());
  EXPECT_EQ(sheet->fetchButton().get_label().raw(), text("取得中…"));
  EXPECT_FALSE(sheet->fetchButton().get_sensitive());
  ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading(); }, 60s));
  EXPECT_EQ(listed(*sheet),
            (std::vector<std::string>{"https://www.example.com/a", "https://www.example.com/b"}));
  EXPECT_EQ(sheet->notice(), std::nullopt);
  // The default places could not be read, so the search may have missed pages.
  EXPECT_EQ(sheet->truncationNote().is_visible(), sheet->isTruncated());

  // Domains that name no site with a sitemap: with spaces, an address literal, a path with a
  // scheme. Return in the field searches again.
  struct Case {
    std::string domain;
    std::string notice;
  };
  const std::string noSitemap =
      text("sitemap が見つかりませんでした（robots.txt の Sitemap 行・/sitemap.xml を確認）");
  const std::vector<Case> cases = {
      {"exa mple.com", noSitemap},
      {"127.0.0.1",
       text("ローカル・プライベートネットワークのアドレスには自動で接続しないため、sitemap を取得しませんでした")},
      {"[::1]", text("ドメインを URL として解釈できません: %@", {"::1"})},
      {"https://nothing.example/x", noSitemap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    sheet->domainField().set_text(c.domain);
    g_signal_emit_by_name(sheet->domainField().gobj(), "activate");
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading(); }, 60s));
    EXPECT_EQ(sheet->notice(), c.notice);
    EXPECT_EQ(sheet->candidates().size(), 0u);
  }
}

// A public site's sitemap that lists the user's own network: those pages are offered
// unselected with the reason, and only the public ones join the waiting list unless the user
// picks a local one.
TEST_F(SiteRegistrationSheetTest, LocalPagesOfAPublicSitemapAreOfferedUnselectedWithTheReason) {
  open();
  const std::vector<std::string> pages = {
      "https://www.example.com/a", "http://127.0.0.1/",    "http://localhost:8080/admin",
      "http://10.0.0.1/",          "http://192.168.1.1/", "http://[fd00::1]/",
      "https://www.example.com/b"};
  server.route("/sitemap-kept.xml", {200, {}, sitemapOf(pages)});
  keepSitemapAt("/sitemap-kept.xml");
  auto sheet = makeSheet();
  sheet->domainField().set_text("www.example.com");
  sheet->fetch();
  ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading(); }, 60s));
  ASSERT_EQ(listed(*sheet), pages);
  const std::string reason = text("このコンピュータかローカルネットワーク内のホストのため未選択");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const bool public_ = pages[i].starts_with("https://www.example.com/");
    EXPECT_EQ(sheet->candidates().isSelected(i), public_) << pages[i];
    EXPECT_EQ(sheet->candidates().reason(i), public_ ? std::nullopt : std::optional(reason))
        << pages[i];
  }
  EXPECT_EQ(sheet->selectionCountLabel().get_text().raw(), text("%lld / %lld 件選択", {2, 7}));
  // The rows in view show the reason after the URL, and only for the local pages.
  std::size_t reasonsShown = 0;
  for (Gtk::Widget* row = sheet->candidates().listView().get_first_child(); row;
       row = row->get_next_sibling()) {
    auto* check = dynamic_cast<Gtk::CheckButton*>(row->get_first_child());
    Gtk::Widget* box = check ? check->get_child() : nullptr;
    auto* label = box ? dynamic_cast<Gtk::Label*>(box->get_last_child()) : nullptr;
    if (label && label->get_visible() && label->get_text().raw() == reason) ++reasonsShown;
  }
  EXPECT_EQ(reasonsShown, 5u);

  sheet->registerSelected();
  ASSERT_TRUE(test::waitUntil([&] { return !sheet->isRegistering(); }, 60s));
  test::ViewModelLibrary::waitForEdits(*model);
  test::ViewModelLibrary::reloadAndWait(*model);
  ASSERT_TRUE(sheet->registrationResult());
  EXPECT_EQ(sheet->registrationResult()->registered, 2);
  std::vector<std::string> waiting;
  for (const LibraryItem& item : *model->captureWaitingItems()) waiting.push_back(item->url);
  std::sort(waiting.begin(), waiting.end());
  EXPECT_EQ(waiting, (std::vector<std::string>{"https://www.example.com/a", "https://www.example.com/b"}));
}

// Changing the input mode cancels the running search; an answer that comes late never replaces
// the pasted list.
TEST_F(SiteRegistrationSheetTest, AModeSwitchDuringASearchKeepsThePastedCandidates) {
  open();
  // The sitemap arrives slowly, in pieces.
  test::ScriptedHTTPServer::Response slow{
      200, {}, sitemapOf({"https://www.example.com/late"})};
  slow.pieceSize = 16;
  slow.pieceDelay = 50ms;
  server.route("/slow.xml", slow);
  keepSitemapAt("/slow.xml");
  auto sheet = makeSheet();
  sheet->domainField().set_text("www.example.com");
  sheet->fetch();
  ASSERT_TRUE(sheet->isLoading());

  sheet->pasteModeButton().set_active(true);
  EXPECT_EQ(sheet->mode(), Mode::paste);
  EXPECT_FALSE(sheet->isLoading());
  sheet->pasteEditor().setText("https://pasted.example/one\n");
  sheet->parsePasted();

  // Another search of the same sitemap ends after the first one's answer would have come.
  auto again = test::runUntilDone(model->discoverSitemap(
                                      "www.example.com",
                                      GuardedConnectionPolicy{
                                          .admitsLoopback = true,
                                          .pinnedAddresses = {fmt::format(
                                              "www.example.com:{}:127.0.0.1", server.port())}}),
                                  60s);
  ASSERT_TRUE(again);
  test::drainMainContext();
  EXPECT_EQ(listed(*sheet), std::vector<std::string>{"https://pasted.example/one"});
  EXPECT_EQ(sheet->notice(), std::nullopt);
  EXPECT_FALSE(sheet->isLoading());

  // Back in the sitemap mode a search that never answers can be left by closing the sheet.
  test::ScriptedHTTPServer::Response silent;
  silent.neverAnswer = true;
  server.route("/silent.xml", silent);
  keepSitemapAt("/silent.xml");
  sheet->setMode(Mode::sitemap);
  EXPECT_EQ(sheet->candidates().size(), 0u);
  EXPECT_EQ(sheet->domainField().get_text().raw(), "www.example.com");
  sheet->fetch();
  ASSERT_TRUE(sheet->isLoading());
  test::MainLoopStallProbe probe(5ms);
  sheet->close();
  EXPECT_TRUE(dismissed);
  sheet.reset();
  test::runFor(100ms);
  EXPECT_LT(probe.longestMilliseconds(), 1000.0);
}

// The rows of the candidate list in view, by the URL each shows.
std::map<std::string, CandidateRow*> rowsInView(CandidateList& candidates) {
  std::map<std::string, CandidateRow*> rows;
  for (Gtk::Widget* item = candidates.listView().get_first_child(); item;
       item = item->get_next_sibling()) {
    auto* row = dynamic_cast<CandidateRow*>(item->get_first_child());
    if (row && item->get_child_visible()) rows[row->urlLabel().get_text().raw()] = row;
  }
  return rows;
}

// A row's tooltip, its page's URL and the reason the page was offered unselected, is handed over
// when the toolkit asks for it. Binding sets no tooltip text: setting one asks the display server
// where the pointer is, which a scroll through thousands of pages did for every row it bound.
TEST(CandidateRowTooltip, IsHandedOverWhenAskedRatherThanSetAtEachBinding) {
  test::initGtk();
  struct Case {
    std::string url;
    std::optional<std::string> reason;
    std::string tooltip;
  };
  const Case cases[] = {
      {"https://a.example/one", std::nullopt, "https://a.example/one"},
      {"https://a.example/two", "captured already", "https://a.example/two\ncaptured already"},
      {"https://a.example/three", std::nullopt, "https://a.example/three"},
  };
  // One row bound in turn, as the list view binds it while the list scrolls.
  CandidateRow row([](CandidateEntry&, bool) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    row.bind(CandidateEntry::create(c.url, c.reason, !c.reason));
    EXPECT_EQ(gtk_widget_get_tooltip_text(GTK_WIDGET(row.gobj())), nullptr);
    EXPECT_EQ(queriedTooltip(row), c.tooltip);
  }
}

TEST_F(SiteRegistrationSheetTest, FiveThousandCandidatesAreBuiltOnlyAsFarAsTheyAreSeen) {
  open();
  auto sheet = sheetWithManyPagesPasted();
  test::MainLoopStallProbe probe(5ms);
  click(sheet->parseButton());
  CandidateList& candidates = sheet->candidates();
  ASSERT_EQ(candidates.size(), 5'000u);
  // The pages reach the list view a few dozen per turn until its rows are made, then at once.
  ASSERT_TRUE(test::waitUntil([&] { return candidates.shownCount() == 5'000u; }));
  ASSERT_TRUE(test::waitUntil(
      [&] { return rowsInView(candidates).contains("https://many.example/page/0"); }));
  // The rows are made for the part in view and the list view's margin around it (a couple of
  // hundred rows), then bound again as the list scrolls: scrolling to the end makes only a few.
  const std::size_t madeAtTop = candidates.rowsMade();
  EXPECT_GT(madeAtTop, 0u);
  EXPECT_LT(madeAtTop, 250u);
  auto adjustment = candidates.get_vadjustment();
  // The list's extent is an estimate until its rows are measured: the end is asked for again
  // until the last page is in view.
  ASSERT_TRUE(test::waitUntil([&] {
    adjustment->set_value(adjustment->get_upper());
    return rowsInView(candidates).contains("https://many.example/page/4999");
  }));
  test::drainMainContext();
  const std::size_t madeAtEnd = candidates.rowsMade();
  EXPECT_LE(madeAtEnd, madeAtTop + 10);
  int rows = 0;
  for (auto* row = candidates.listView().get_first_child(); row; row = row->get_next_sibling()) {
    ++rows;
  }
  // The list view keeps a few hundred rows at most, whatever the length of the list.
  EXPECT_LT(rows, 500);

  // A click on a row's check box changes its page, and a change made by the sheet shows in the
  // row bound to the page.
  CandidateRow* last = rowsInView(candidates).at("https://many.example/page/4999");
  ASSERT_TRUE(last->get_active());
  last->set_active(false);
  EXPECT_FALSE(candidates.isSelected(4'999));
  EXPECT_TRUE(candidates.isSelected(4'998));
  EXPECT_EQ(sheet->selectionCountLabel().get_text().raw(),
            text("%lld / %lld 件選択", {4'999, 5'000}));
  candidates.setSelected(4'999, true);
  EXPECT_TRUE(last->get_active());
  sheet->setAll(false);
  EXPECT_EQ(sheet->selectionCountLabel().get_text().raw(),
            text("%lld / %lld 件選択", {0, 5'000}));
  for (const auto& [url, row] : rowsInView(candidates)) EXPECT_FALSE(row->get_active()) << url;
  rowsInView(candidates).at("https://many.example/page/4999")->set_active(true);
  EXPECT_EQ(candidates.selectedURLs(),
            std::vector<std::string>{"https://many.example/page/4999"});
  EXPECT_EQ(sheet->selectionCountLabel().get_text().raw(),
            text("%lld / %lld 件選択", {1, 5'000}));
  // Changes of the choice rebind no row and make none.
  EXPECT_EQ(candidates.rowsMade(), madeAtEnd);
  EXPECT_LT(probe.longestMilliseconds(), 1000.0);
  testing::Test::RecordProperty("longestMainLoopStallMilliseconds",
                                static_cast<int>(probe.longestMilliseconds()));
}

// A new list replaces one the list view is still being given: none of the old pages follow it.
TEST_F(SiteRegistrationSheetTest, ANewListReplacesOneStillReachingTheListView) {
  open();
  auto sheet = sheetWithManyPagesPasted();
  sheet->parsePasted();
  ASSERT_LT(sheet->candidates().shownCount(), 5'000u);
  sheet->pasteEditor().setText("https://a.example/one\nhttp://localhost/two\n");
  sheet->parsePasted();
  // An old feed left running would hand its pages over while the loop drains.
  test::drainMainContext();
  EXPECT_EQ(listed(*sheet),
            (std::vector<std::string>{"https://a.example/one", "http://localhost/two"}));
  EXPECT_EQ(sheet->candidates().shownCount(), 2u);
  ASSERT_TRUE(test::waitUntil([&] { return rowsInView(sheet->candidates()).size() == 2; }));
  EXPECT_EQ(sheet->selectionCountLabel().get_text().raw(), text("%lld / %lld 件選択", {2, 2}));
}

// Sitemaps that try the search: one of 50 MB, one that redirects to a link-local address. The
// sheet ends in its notice and the main loop keeps running meanwhile.
TEST_F(SiteRegistrationSheetTest, OversizedAndRedirectingSitemapsEndInANotice) {
  open();
  std::string huge =
      "<?xml version=\"1.0\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
  for (int page = 0; huge.size() < 50'000'000; ++page) {
    huge += fmt::format("<url><loc>https://www.example.com/p/{}</loc></url>", page);
  }
  huge += "</urlset>\n";
  server.route("/huge.xml", {200, {}, huge});
  // The same without a length: the download stops at its limit.
  test::ScriptedHTTPServer::Response unannounced{200, {}, huge};
  unannounced.announcedLength = std::nullopt;
  server.route("/huge-unannounced.xml", unannounced);
  server.route("/moved.xml",
               {302, {{"Location", "http://169.254.169.254/latest/sitemap.xml"}}, ""});
  // A sitemap over the download limit is not read at all, and a redirect to an address the
  // guard refuses is not followed: neither offers a page.
  auto sheet = makeSheet();
  for (const std::string path : {"/huge.xml", "/huge-unannounced.xml", "/moved.xml"}) {
    SCOPED_TRACE(path);
    keepSitemapAt(path);
    sheet->domainField().set_text("www.example.com");
    test::MainLoopStallProbe probe(5ms);
    sheet->fetch();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading(); }, 120s));
    EXPECT_EQ(sheet->candidates().size(), 0u);
    EXPECT_EQ(sheet->notice(),
              text("sitemap が見つかりませんでした（robots.txt の Sitemap 行・/sitemap.xml を確認）"));
    EXPECT_LT(probe.longestMilliseconds(), 1000.0);
    testing::Test::RecordProperty("longestMainLoopStallMilliseconds" + path,
                                  static_cast<int>(probe.longestMilliseconds()));
  }
}

TEST_F(SiteRegistrationSheetTest, ThePasteEditorIsDraggedWithinItsBounds) {
  open();
  auto sheet = makeSheet();
  ResizableTextEditor& editor = sheet->pasteEditor();
  EXPECT_EQ(editor.height(), 120);
  editor.dragChanged(500);
  EXPECT_EQ(editor.height(), 260);
  editor.dragChanged(-10);
  EXPECT_EQ(editor.height(), 110);
  editor.dragEnded();
  editor.dragChanged(-500);
  EXPECT_EQ(editor.height(), 90);
  editor.dragEnded();
  editor.setHeight(240);
  // Candidates lower the greatest height, and the editor with it.
  sheet->setMode(Mode::paste);
  editor.setText("a.example\n");
  sheet->parsePasted();
  EXPECT_EQ(editor.height(), 150);
}

}  // namespace
}  // namespace kvn
