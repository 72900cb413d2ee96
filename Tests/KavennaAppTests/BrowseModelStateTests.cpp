/*
 * Checks the rules behind the browse panes as plain values, without loading a page or opening a
 * window: how messages from page scripts become scroll positions and page heights, how the model's
 * state yields capture targets, pane statuses and button titles, and how load errors become causes
 * and texts for the user. Most tests walk a table of cases and name the current row with
 * SCOPED_TRACE, so a failure points to its row. The expected texts are Japanese because the test
 * program runs in that language, and English is looked up explicitly. The tests share no mutable
 * state and can run in any order.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "KavennaApp/Browse/BrowseCapturePhase.hpp"
#include "KavennaApp/Browse/BrowseModelState.hpp"
#include "KavennaApp/Browse/BrowsePaneFailure.hpp"
#include "KavennaApp/Browse/BrowsePageHeightMeasurementPolicy.hpp"
#include "KavennaApp/Browse/BrowsePaneStatus.hpp"
#include "KavennaApp/Browse/BrowseScrollBridgeBoundary.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::test {
namespace {

using Mode = AppSettings::CaptureWidthMode;
using nlohmann::json;

// Asks for the English text by an explicit locale, so the result doesn't depend on the language
// the test program runs in. The arguments are copied into a vector because the lookup is given a
// list object rather than the braces a caller writes.
std::string english(std::string_view key, std::initializer_list<TextArgument> arguments = {}) {
  const std::vector<TextArgument> list(arguments);
  return KVNLocalization::localizedText(KVNLocalization::resourceBundle(), icu::Locale("en"), "",
                                        key, list);
}

// The range is limited first, to between 0 and the maximum offset, and the position is then
// limited to that range. The fraction is worked out from the two limited values: y 300 of max 200
// becomes 200 of 200, fraction 1. A fraction sent by the script is ignored, so 12.5 of 50 gives
// 0.25 although the message says 0.9. An empty range gives fraction 0 instead of dividing by zero.
TEST(BrowseScrollBridgeBoundary, MetricsClampAndRecomputeTheFraction) {
  struct Case {
    const char* body;
    // No value means the message is rejected as a whole. Numbers out of range are corrected, but a
    // missing key, a boolean, a numeric string or a body that isn't an object is not.
    std::optional<BrowseScrollMetrics> expected;
  };
  // Both limits meet in the row with y 1.5e8 and max 3e8: each is cut to this value, so the
  // fraction is 1. With y 100 only the range is cut, and the fraction must be 100 divided by the
  // cut range, not by 3e8.
  const double top = BrowseScrollBridgeBoundary::maximumOffset;
  const Case cases[] = {
      {R"({"y": 50, "max": 200})", BrowseScrollMetrics{50, 200, 0.25}},
      {R"({"y": 300, "max": 200})", BrowseScrollMetrics{200, 200, 1}},
      {R"({"y": -5, "max": 0})", BrowseScrollMetrics{0, 0, 0}},
      {R"({"y": 12.5, "max": 50.0, "fraction": 0.9})", BrowseScrollMetrics{12.5, 50, 0.25}},
      {R"({"y": 5, "max": -10})", BrowseScrollMetrics{0, 0, 0}},
      {R"({"y": 1.5e8, "max": 3e8})", BrowseScrollMetrics{top, top, 1}},
      {R"({"y": 100, "max": 3e8})", BrowseScrollMetrics{100, top, 100 / top}},
      {R"({"y": 10, "max": 20, "height": 900})", BrowseScrollMetrics{10, 20, 0.5}},
      {R"({"y": true, "max": 10})", std::nullopt},
      {R"({"y": "5", "max": 10})", std::nullopt},
      {R"({"y": 5})", std::nullopt},
      {R"({"max": 5})", std::nullopt},
      {R"({"y": null, "max": 5})", std::nullopt},
      {R"([50, 200])", std::nullopt},
      {R"(42)", std::nullopt},
      {R"("y")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(BrowseScrollBridgeBoundary::metrics(json::parse(c.body)), c.expected);
  }
  // An absent body is handled like a malformed one.
  EXPECT_EQ(BrowseScrollBridgeBoundary::metrics(std::nullopt), std::nullopt);
  // Script values keep NaN and infinities as numbers; they are no position.
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // These objects are built directly because JSON text has no spelling for NaN or infinity, so
    // parsing could never produce them. Each bad number is tried in both places, since either one
    // alone must reject the message.
    EXPECT_EQ(BrowseScrollBridgeBoundary::metrics(json{{"y", bad}, {"max", 10}}), std::nullopt);
    EXPECT_EQ(BrowseScrollBridgeBoundary::metrics(json{{"y", 1}, {"max", bad}}), std::nullopt);
  }
}

// The script carries the offset limit as a literal number, so the page side and the C++ side each
// hold a copy. The exact prefix is compared here, and a change of the limit or of the opening
// lines has to be made in this test too.
TEST(BrowseScrollBridgeBoundary, ScriptPostsToItsHandlerWithTheOffsetLimit) {
  const std::string& source = BrowseScrollBridgeBoundary::source();
  EXPECT_TRUE(
      source.starts_with("(function(){'use strict';\n  var pending=false;var upper=100000000;"))
      << source.substr(0, 80);
  EXPECT_NE(source.find("window.webkit.messageHandlers.kvnScroll.postMessage"), std::string::npos);
  // Comparing addresses, not contents, shows that repeated calls return the same string object and
  // do not build a new one each time.
  EXPECT_EQ(&source, &BrowseScrollBridgeBoundary::source());
}

// A usable measurement is a finite number above zero that fits the 64-bit result. The check for
// above zero comes before the fraction is dropped, so 0.5 passes and becomes 0, while 0 itself
// gives the fallback.
TEST(BrowsePageHeightMeasurementPolicy, ResolvedHeightTruncatesUsableNumbersOnly) {
  struct Case {
    // Empty stands for no measurement at all, which is distinct from a JSON value of the wrong
    // type; both lead to the fallback.
    std::optional<json> value;
    // A fallback of zero or less gives 1 with or without a usable measurement: 812.9 with fallback
    // -7 is 1, not 812.
    std::int64_t fallback;
    std::int64_t expected;
  };
  // The two largest values lie on either side of the 64-bit signed limit of about 9.22e18: 9.3e18
  // would overflow the conversion and gives the fallback, while 9.2e18 is converted exactly.
  const Case cases[] = {
      {json(812.9), 500, 812},
      {json(812), 500, 812},
      {json(0.5), 500, 0},
      {json(0), 500, 500},
      {json(-3), 500, 500},
      {json(std::nan("")), 500, 500},
      {json(std::numeric_limits<double>::infinity()), 500, 500},
      {json(true), 500, 500},
      {json("900"), 500, 500},
      {std::nullopt, 500, 500},
      {json(9.3e18), 500, 500},
      {json(9.2e18), 500, 9'200'000'000'000'000'000},
      {json(812.9), 0, 1},
      {json(812.9), -7, 1},
      {std::nullopt, 0, 1},
  };
  for (const auto& c : cases) {
    // The JSON library writes NaN and infinity as null, so the rows for those two carry the same
    // trace text.
    SCOPED_TRACE((c.value ? c.value->dump() : "absent") + " fallback " +
                 std::to_string(c.fallback));
    EXPECT_EQ(BrowsePageHeightMeasurementPolicy::resolvedHeight(c.value, c.fallback), c.expected);
  }
}

TEST(BrowseModelState, WidthModeDecidesTheShownPanes) {
  struct Case {
    Mode mode;
    // Compared as a sequence, so the order from wide to narrow counts as well as the members.
    std::vector<ResponsiveWidth> widths;
  };
  const Case cases[] = {
      {Mode::pc, {ResponsiveWidth::pc}},
      {Mode::pcSp, {ResponsiveWidth::pc, ResponsiveWidth::sp}},
      {Mode::all, {ResponsiveWidth::pc, ResponsiveWidth::tablet, ResponsiveWidth::sp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode.rawValue()));
    const auto state = BrowseModelState::initial(c.mode, CapturePageAppearance::dark);
    EXPECT_EQ(state.activeWidths(), c.widths);
    EXPECT_EQ(state.paneConfiguration(), c.mode);
    EXPECT_EQ(state.pageAppearance, CapturePageAppearance::dark);
    EXPECT_TRUE(state.scrollSyncEnabled);
    EXPECT_EQ(state.capturePhase, BrowseCapturePhase::idle());
    // With neither a current URL nor a pane URL there is no target, so a fresh state can't capture
    // even though it is idle.
    EXPECT_FALSE(state.canCapture(""));
  }
}

// The target is the current URL, or the PC pane's URL when there is none, provided that it is an
// address that may be captured. Confirmation and the ability to capture both build on that target,
// while the button title depends only on the progress flags.
TEST(BrowseModelState, DerivedCaptureValues) {
  struct Case {
    const char* name;
    // Rows name just the fields they change and leave the rest at their defaults. Designated
    // initializers must follow the declaration order of the fields, so reordering the struct
    // breaks these rows at compile time.
    BrowseModelState state;
    std::string pcPaneURL;
    std::optional<std::string> target;
    bool confirm;
    bool canCapture;
    // When several flags are set, busy wins over loading, and loading or settling wins over
    // scrolling to the bottom. Two rows set more than one flag to hold this order.
    const char* buttonTitle;
  };
  const std::string page = "https://example.com/page";
  const Case cases[] = {
      {"nothing shown", {}, "", std::nullopt, false, false, "取り込む"},
      {"current URL", {.currentURL = page}, "", page, false, true, "取り込む"},
      {"falls back to the PC pane", {}, page, page, false, true, "取り込む"},
      {"current URL wins", {.currentURL = page}, "https://example.com/other", page, false, true,
       "取り込む"},
      {"refused host", {.currentURL = "http://169.254.169.254/latest"}, "", std::nullopt, false,
       false, "取り込む"},
      {"not a web page", {}, "file:///etc/passwd", std::nullopt, false, false, "取り込む"},
      {"start differs only in what normalising drops",
       {.currentURL = page, .captureStartURL = "https://EXAMPLE.com/page/#top"}, "", page, false,
       true, "取り込む"},
      {"start differs", {.currentURL = page, .captureStartURL = "https://example.com/else"}, "",
       page, true, true, "取り込む"},
      {"start without a target", {.captureStartURL = "https://example.com/else"}, "",
       std::nullopt, false, false, "取り込む"},
      {"busy while loading", {.isLoading = true, .currentURL = page, .isBusy = true}, "", page,
       false, false, "取り込み中…"},
      {"loading", {.isLoading = true, .currentURL = page}, "", page, false, false, "読み込み中…"},
      {"settling", {.isSettlingAfterLoad = true, .currentURL = page}, "", page, false, false,
       "読み込み中…"},
      {"loading while scrolling",
       {.isLoading = true, .currentURL = page, .isScrollingToBottom = true}, "", page, false,
       false, "読み込み中…"},
      {"scrolling to the bottom", {.currentURL = page, .isScrollingToBottom = true}, "", page,
       false, false, "下まで読み込み中…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.state.captureTargetURL(c.pcPaneURL), c.target);
    EXPECT_EQ(c.state.shouldConfirmDifferentCaptureURL(c.pcPaneURL), c.confirm);
    // Loading, settling, scrolling and being busy block the capture but leave the target in place,
    // so those rows expect a URL above and false here.
    EXPECT_EQ(c.state.canCapture(c.pcPaneURL), c.canCapture);
    EXPECT_EQ(c.state.captureButtonTitle(), c.buttonTitle);
  }
}

// The order is capturing, then preparing, then failed, then ready, and not loaded when nothing
// else applies. Rows where two conditions hold at once fix this order, so moving a check in
// paneStatus shows up here.
TEST(BrowseModelState, PaneStatusFirstMatchWins) {
  using Status = BrowsePaneStatus;
  // Leaves the PC width out on purpose: a capture in progress changes the status of the captured
  // widths only, and the PC pane stays ready.
  const auto tabletAndSP =
      BrowseCapturePhase::capturing({ResponsiveWidth::tablet, ResponsiveWidth::sp}, 1, 3);
  struct Case {
    const char* name;
    BrowseModelState state;
    ResponsiveWidth width;
    // Belongs to the one pane asked about, unlike isSettlingAfterLoad, which sits in the shared
    // state and makes a pane preparing even when its own load is over.
    bool loading;
    bool failed;
    // Decides only between ready and not loaded, once no earlier condition has matched.
    bool showsPage;
    Status expected;
  };
  const Case cases[] = {
      {"empty pane", {}, ResponsiveWidth::pc, false, false, false, Status::notLoaded},
      {"shown page", {}, ResponsiveWidth::pc, false, false, true, Status::ready},
      {"loading", {}, ResponsiveWidth::sp, true, false, true, Status::preparing},
      {"settling without a URL", {.isSettlingAfterLoad = true}, ResponsiveWidth::tablet, false,
       false, false, Status::preparing},
      {"captured while loading", {.capturePhase = tabletAndSP}, ResponsiveWidth::sp, true, false,
       true, Status::capturing},
      {"captured while settling", {.isSettlingAfterLoad = true, .capturePhase = tabletAndSP},
       ResponsiveWidth::tablet, false, false, true, Status::capturing},
      {"other width captured", {.capturePhase = tabletAndSP}, ResponsiveWidth::pc, false, false,
       true, Status::ready},
      {"saving", {.capturePhase = BrowseCapturePhase::saving()}, ResponsiveWidth::pc, false,
       false, true, Status::ready},
      // A failed load says so, also over an older page the pane still shows; loading again
      // (the retry) shows it preparing.
      {"failed without a page", {}, ResponsiveWidth::sp, false, true, false, Status::failed},
      {"failed over an older page", {}, ResponsiveWidth::pc, false, true, true, Status::failed},
      {"failed and loading again", {}, ResponsiveWidth::pc, true, true, false, Status::preparing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.state.paneStatus(c.width, c.loading, c.failed, c.showsPage), c.expected);
  }
}

TEST(BrowseModelState, StatusAndPhaseTextsInBothLanguages) {
  struct Case {
    std::string shown;
    std::string japanese;
    // The catalogue is keyed by the Japanese text. For a text with values the key is the format
    // with its placeholders, so it differs from the finished Japanese text in the capturing rows.
    std::string englishKey;
    // The width names are passed in already translated and joined, because the lookup fills in the
    // arguments as given. The Japanese text joins them with a different separator.
    std::vector<TextArgument> arguments;
    std::string inEnglish;
  };
  const Case cases[] = {
      {label(BrowsePaneStatus::notLoaded), "未読み込み", "未読み込み", {}, "Not loaded"},
      {label(BrowsePaneStatus::preparing), "準備中", "準備中", {}, "Preparing"},
      {label(BrowsePaneStatus::ready), "準備完了", "準備完了", {}, "Ready"},
      {label(BrowsePaneStatus::capturing), "撮影中", "撮影中", {}, "Capturing"},
      {label(BrowsePaneStatus::failed), "読み込み失敗", "読み込み失敗", {}, "Failed to load"},
      {BrowseCapturePhase::idle().message(), "", "", {}, ""},
      {BrowseCapturePhase::saving().message(), "画像とメタ情報を保存中…",
       "画像とメタ情報を保存中…", {}, "Saving images and metadata…"},
      {BrowseCapturePhase::capturing({ResponsiveWidth::tablet, ResponsiveWidth::sp}, 1, 3)
           .message(),
       "撮影中 1/3（タブレット・スマホ）", "撮影中 %lld/%lld（%@）", {1, 3, "Tablet, Smartphone"},
       "Capturing 1/3 (Tablet, Smartphone)"},
      {BrowseCapturePhase::capturing({ResponsiveWidth::pc}, 0, 2).message(), "撮影中 0/2（PC）",
       "撮影中 %lld/%lld（%@）", {0, 2, "PC"}, "Capturing 0/2 (PC)"},
      {BrowseModelState{.isBusy = true}.captureButtonTitle(), "取り込み中…", "取り込み中…", {},
       "Capturing…"},
      {BrowseModelState{.isLoading = true}.captureButtonTitle(), "読み込み中…", "読み込み中…", {},
       "Loading…"},
      {BrowseModelState{.isScrollingToBottom = true}.captureButtonTitle(), "下まで読み込み中…",
       "下まで読み込み中…", {}, "Loading to the bottom…"},
      {BrowseModelState{}.captureButtonTitle(), "取り込む", "取り込む", {}, "Capture"},
  };
  // The test program runs in Japanese; the English catalogue must hold every text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.japanese);
    EXPECT_EQ(c.shown, c.japanese);
    // The idle phase has an empty message and so no key to look up.
    if (c.englishKey.empty()) continue;
    EXPECT_EQ(KVNLocalization::localizedText(KVNLocalization::resourceBundle(), icu::Locale("en"),
                                             "", c.englishKey, c.arguments),
              c.inEnglish);
  }
  // The rows above supply these names as finished arguments, so their own catalogue entries need a
  // check here.
  EXPECT_EQ(english("タブレット"), "Tablet");
  EXPECT_EQ(english("スマホ"), "Smartphone");
}

TEST(BrowseCapturePhase, EqualityComparesWidthsInOrderAndCounts) {
  using Phase = BrowseCapturePhase;
  const auto tabletSP = Phase::capturing({ResponsiveWidth::tablet, ResponsiveWidth::sp}, 1, 3);
  EXPECT_EQ(tabletSP, Phase::capturing({ResponsiveWidth::tablet, ResponsiveWidth::sp}, 1, 3));
  // The same widths in another order make a different phase, so the list is compared as a sequence
  // and not as a set.
  EXPECT_NE(tabletSP, Phase::capturing({ResponsiveWidth::sp, ResponsiveWidth::tablet}, 1, 3));
  EXPECT_NE(tabletSP, Phase::capturing({ResponsiveWidth::tablet, ResponsiveWidth::sp}, 2, 3));
  EXPECT_NE(tabletSP, Phase::capturing({ResponsiveWidth::tablet, ResponsiveWidth::sp}, 1, 2));
  // The kind of phase counts too: capturing with no widths and zero counts is still not idle.
  EXPECT_NE(Phase::capturing({}, 0, 0), Phase::idle());
  EXPECT_NE(Phase::idle(), Phase::saving());
  EXPECT_TRUE(tabletSP.isCapturing(ResponsiveWidth::sp));
  EXPECT_FALSE(tabletSP.isCapturing(ResponsiveWidth::pc));
  // Saving carries no widths, so no pane counts as being captured once the images are being
  // stored.
  EXPECT_FALSE(Phase::saving().isCapturing(ResponsiveWidth::pc));
}

}  // namespace
}  // namespace kvn::test

namespace kvn::test {
namespace {

TEST(BrowsePaneFailure, ReasonsAndThePlainHTTPHint) {
  using Cause = BrowsePaneFailure::Cause;
  struct Case {
    const char* url;
    Cause cause;
    const char* reasonKey;
    bool hint;
  };
  const Case cases[] = {
      {"https://127.0.0.1:8000/x", Cause::secureConnection,
       "安全な接続（TLS）を確立できませんでした。", true},
      {"https://localhost/", Cause::connectionRefused,
       "接続を拒否されました。このアドレスとポートで応答するサーバーがありません。", true},
      // A TLS greeting a local plain-HTTP server keeps waiting on.
      {"https://192.168.1.7:8000/", Cause::timedOut,
       "時間内に応答がなかったため、読み込みを止めました。", true},
      {"https://example.com/", Cause::timedOut,
       "時間内に応答がなかったため、読み込みを止めました。", false},
      {"http://127.0.0.1:8000/x", Cause::connectionRefused,
       "接続を拒否されました。このアドレスとポートで応答するサーバーがありません。", false},
      {"https://example.com/", Cause::hostNotFound, "サーバーが見つかりませんでした。", false},
      {"https://example.com/", Cause::unreachable, "サーバーに到達できませんでした。", false},
      {"https://example.com/", Cause::notAllowed,
       "安全のため、この接続先には接続しませんでした。", false},
      {"https://example.com/", Cause::other, "ページを読み込めませんでした。", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const BrowsePaneFailure failure{.url = c.url, .cause = c.cause, .detail = "engine"};
    EXPECT_EQ(failure.reason(), KVNLocalization::text(c.reasonKey));
    // Only the presence of a hint is checked, not its wording.
    EXPECT_EQ(failure.hint().has_value(), c.hint);
  }
  // The failing URL WebKit names wins over the pane's.
  const auto reported = BrowsePaneFailure::loadFailed(
      "https://a.test/", WebKitLoadError{.domain = "g-tls-error-quark",
                                         .code = 0,
                                         .message = "not TLS",
                                         .failingURL = "https://b.test/"});
  EXPECT_EQ(reported.url, "https://b.test/");
  // The cause is derived from the error's domain and code, not from its message.
  EXPECT_EQ(reported.cause, Cause::secureConnection);
  EXPECT_EQ(reported.detail, "not TLS");
}

// A pane reaches the network only through the window's own SOCKS5 proxy, whose answers GIO words
// in terms of the proxy. The pane says in its own words what became of the address and keeps the
// engine's words for the log; the engine's words of any other failure still show.
TEST(BrowsePaneFailure, AProxysAnswerIsShownInTheUsersWordsAlone) {
  using Cause = BrowsePaneFailure::Cause;
  // GIO identifies an error domain by a quark, while the load error carries it as a string, so the
  // name is taken from GIO itself.
  const std::string io = g_quark_to_string(G_IO_ERROR);
  struct Case {
    std::string domain;
    // Has a meaning only together with the domain, as 302 does in WebKit's own network domain.
    int code;
    const char* message;
    Cause cause;
    const char* reasonKey;
    // The domain alone doesn't decide this: the socket timeout shares GIO's domain with the six
    // proxy answers, yet its words are shown.
    bool detailShown;
  };
  // Several codes fold into one cause: an unreachable host and an unreachable network read the
  // same, and a general proxy failure and a failed proxy login both end as other.
  const Case cases[] = {
      {io, G_IO_ERROR_HOST_UNREACHABLE, "Host unreachable through SOCKSv5 server.",
       Cause::unreachable, "サーバーに到達できませんでした。", false},
      {io, G_IO_ERROR_NETWORK_UNREACHABLE, "Network unreachable through SOCKSv5 proxy.",
       Cause::unreachable, "サーバーに到達できませんでした。", false},
      {io, G_IO_ERROR_CONNECTION_REFUSED, "Connection refused through SOCKSv5 proxy.",
       Cause::connectionRefused,
       "接続を拒否されました。このアドレスとポートで応答するサーバーがありません。", false},
      {io, G_IO_ERROR_PROXY_NOT_ALLOWED, "Connection not allowed by SOCKSv5 rule.",
       Cause::notAllowed, "安全のため、この接続先には接続しませんでした。", false},
      {io, G_IO_ERROR_PROXY_FAILED, "General SOCKSv5 server failure.", Cause::other,
       "ページを読み込めませんでした。", false},
      {io, G_IO_ERROR_PROXY_AUTH_FAILED,
       "SOCKSv5 authentication failed due to wrong username or password.", Cause::other,
       "ページを読み込めませんでした。", false},
      // Not the proxy's words.
      {io, G_IO_ERROR_TIMED_OUT, "Socket I/O timed out", Cause::timedOut,
       "時間内に応答がなかったため、読み込みを止めました。", true},
      {g_quark_to_string(G_TLS_ERROR), G_TLS_ERROR_BAD_CERTIFICATE,
       "Unacceptable TLS certificate", Cause::secureConnection,
       "安全な接続（TLS）を確立できませんでした。", true},
      {"WebKitNetworkError", 302, "Load request cancelled", Cause::other,
       "ページを読み込めませんでした。", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto failure = BrowsePaneFailure::loadFailed(
        "https://a.test/",
        WebKitLoadError{.domain = c.domain, .code = c.code, .message = c.message});
    EXPECT_EQ(failure.cause, c.cause);
    EXPECT_EQ(failure.reason(), KVNLocalization::text(c.reasonKey));
    EXPECT_EQ(failure.detail, c.message) << "the engine's words are kept";
    // The hidden rows expect no value rather than an empty string, although the line above finds
    // the words still stored in detail.
    EXPECT_EQ(failure.shownDetail(),
              c.detailShown ? std::optional<std::string>(c.message) : std::nullopt);
  }
  // A failure the window gave up on itself has no words of the engine.
  EXPECT_EQ(BrowsePaneFailure::timedOut("https://a.test/").shownDetail(), std::nullopt);
}

}  // namespace
}  // namespace kvn::test
