#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVNCaptureKitTests/ImageFixtureBuilders.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/SocialCards/SNSLintRule.hpp"
#include "KVNCore/Text/DisplayText.hpp"
#include "KavennaApp/SocialCards/SNSPreviewView.hpp"
#include "KavennaApp/SocialCards/SNSPreviewWindowController.hpp"
#include "Support/GtkInit.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/LocalizedText.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WindowShortcuts.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using test::text;

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// An opaque picture of one colour, as the page's Open Graph image.
test::Bytes ogJPEG(std::int64_t width, std::int64_t height) {
  std::optional<Bitmap> bitmap = Bitmap::make(width, height, width * height * 4);
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* pixel = bitmap->row(y);
    for (std::int64_t x = 0; x < width; ++x, pixel += 4) {
      pixel[0] = 40;
      pixel[1] = static_cast<std::uint8_t>(90 + (x * 100) / width);
      pixel[2] = 160;
    }
  }
  return test::jpegOf(*bitmap);
}

// The sharing metadata of a well-described page, with an og:description and a meta description
// each one character over their limits.
OGPMetadata fullOGP() {
  return OGPMetadata{.ogTitle = "Open Graph title",
                     .ogDescription = std::string(91, 'd'),
                     .ogImage = "https://cdn.example.com/og.jpg",
                     .ogType = "article",
                     .ogUrl = "https://News.Example.com/story",
                     .twitterCard = "summary_large_image",
                     .twitterTitle = "Twitter title",
                     .twitterDescription = "Twitter description",
                     .twitterImage = "https://cdn.example.com/tw.jpg"};
}

class SNSPreviewWindowTest : public ::testing::Test {
 protected:
  SNSPreviewWindowTest() { test::initGtk(); }
  ~SNSPreviewWindowTest() override {
    controller_.reset();
    test::drainMainContext();
  }

  // Stores a capture of `url` with `ogp` and the Open Graph image `ogImage` (none: no image).
  ItemMetadata store(const std::string& url, std::optional<OGPMetadata> ogp,
                     std::optional<test::Bytes> ogImage, std::string description) {
    CaptureAttempt attempt = test::succeededAttempt(test::dateAt(1'700'000'000));
    attempt.title = "Stored page";
    attempt.pageDescription = std::move(description);
    attempt.ogp = std::move(ogp);
    if (ogImage) attempt.ogImageData = std::move(*ogImage);
    return library_.ingest(url, attempt);
  }

  // Opens the preview of `item` with its saved image and waits until the image and the lint
  // have arrived.
  SNSPreviewView& openAndWait(const ItemMetadata& item) {
    controller_->open(item, SNSPreviewWindowController::ogImageFile(item, library_));
    EXPECT_NE(controller_->view(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return !controller_->view()->isAnalysing(); }, 20s));
    return *controller_->view();
  }

  test::TemporaryDirectory folder_;
  LibraryStore library_{folder_ / "Library.library"};
  std::unique_ptr<SNSPreviewWindowController> controller_ =
      std::make_unique<SNSPreviewWindowController>();
};

TEST_F(SNSPreviewWindowTest, FullMetadataShowsFiveCardsTheLargeCardBadgeAndFindingsInOrder) {
  const ItemMetadata item = store("https://www.example.com/story", fullOGP(),
                                  ogJPEG(4000, 2100), std::string(121, 'm'));
  ASSERT_TRUE(item.ogImage.has_value());
  SNSPreviewView& view = openAndWait(item);

  EXPECT_EQ(controller_->window()->get_title().raw(), text("SNS プレビュー — %@", {"Stored page"}));
  EXPECT_EQ(view.titleLabel().get_text().raw(), "Stored page");
  EXPECT_EQ(view.urlLabel().get_text().raw(), "https://www.example.com/story");
  EXPECT_FALSE(view.notice().get_visible());

  // Five services in their order, each with the one decoded image: downsampled to a long edge
  // of 2048 pixels, while the lint judged the stored size.
  std::vector<std::string> shown;
  for (SNSCardSection* section : view.sections()) {
    shown.emplace_back(section->presenter().rawValue());
    ASSERT_FALSE(section->images().empty());
    for (SNSCardImage* image : section->images()) {
      ASSERT_TRUE(image->image()) << section->presenter().rawValue();
      EXPECT_EQ(image->image()->get_width(), 2048);
      EXPECT_EQ(image->image()->get_height(), 1075);
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"x", "facebook", "line", "slack", "discord"}));
  EXPECT_EQ(view.imagePixelWidth(), 4000);
  EXPECT_EQ(view.imagePixelHeight(), 2100);

  SNSCardSection& x = *view.sections()[0];
  EXPECT_EQ(x.badgedLayout(), XCardKind::summaryLargeImage);
  ASSERT_NE(x.badge(), nullptr);
  EXPECT_EQ(x.badge()->get_text().raw(), text("twitter:card の指定によりこの形"));
  // X takes the Twitter title in both of its layouts; the others the Open Graph title.
  ASSERT_EQ(x.titleLabels().size(), 2u);
  for (Gtk::Label* title : x.titleLabels()) EXPECT_EQ(title->get_text().raw(), "Twitter title");
  for (std::size_t i = 1; i < view.sections().size(); ++i) {
    EXPECT_EQ(view.sections()[i]->titleLabels().at(0)->get_text().raw(), "Open Graph title");
  }

  ASSERT_TRUE(view.findings().has_value());
  const std::vector<SNSLintWarning> expected = {
      {SNSLintRuleID::longOGDescription, SNSLintSeverity::warning,
       text("og:description が長すぎます（%lld 字。カード上は %lld 字前後で省略されます）", {91, 90})},
      {SNSLintRuleID::longDescription, SNSLintSeverity::warning,
       text("description が長すぎます（%lld 字。推奨は %lld 字以内）", {121, 120})},
  };
  EXPECT_EQ(*view.findings(), expected);
  ASSERT_EQ(view.findingLabels().size(), 2u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(view.findingLabels()[i]->get_text().raw(), expected[i].message);
    EXPECT_TRUE(view.findingLabels()[i]->get_selectable());
  }
  EXPECT_EQ(view.lintStatusLabel(), nullptr);
}

TEST_F(SNSPreviewWindowTest, AnItemWithoutMetadataShowsTheNoticeTitleOnlyCardsAndNoLint) {
  ItemMetadata item;
  item.id = "bare";
  item.url = "https://plain.example/page";
  item.title = "Plain page";
  SNSPreviewView& view = openAndWait(item);

  EXPECT_TRUE(view.notice().get_visible());
  EXPECT_EQ(view.noticeLabel().get_text().raw(),
            text("このアイテムはメタ（OGP）が未取得です。再取り込みでメタを取得してください。以下のカードはページタイトルだけで表示しています。"));
  ASSERT_EQ(view.sections().size(), 5u);
  for (SNSCardSection* section : view.sections()) {
    for (Gtk::Label* title : section->titleLabels()) EXPECT_EQ(title->get_text().raw(), "Plain page");
    for (SNSCardImage* image : section->images()) EXPECT_TRUE(image->showsPlaceholder());
  }
  EXPECT_EQ(view.sections()[0]->badgedLayout(), XCardKind::summary);
  EXPECT_EQ(view.sections()[0]->badge()->get_text().raw(),
            text("twitter:card 未指定 → この形（summary 扱い）"));
  EXPECT_FALSE(view.findings().has_value());
  ASSERT_NE(view.lintStatusLabel(), nullptr);
  EXPECT_EQ(view.lintStatusLabel()->get_text().raw(),
            text("メタ未取得のため検査できません。再取り込みでメタを取得してください。"));
}

TEST_F(SNSPreviewWindowTest, ImageProblemsShowThePlaceholderAndTheUnsavedFinding) {
  struct Case {
    const char* name;
    // Replaces the stored image file's content; none removes the file.
    std::optional<test::Bytes> file;
  };
  const std::vector<Case> cases = {
      {"missing file", std::nullopt},
      {"a header claiming 100,000 × 100,000 pixels", test::pngHeaderOnly(100'000, 100'000)},
      {"no image at all", test::Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ItemMetadata item =
        store(std::string("https://img.example/") + c.name, fullOGP(), ogJPEG(64, 64), "Meta");
    const std::filesystem::path file = library_.imageURL(item.id, *item.ogImage);
    if (c.file) {
      std::ofstream(file, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(c.file->data()), static_cast<std::streamsize>(c.file->size()));
    } else {
      std::filesystem::remove(file);
    }
    SNSPreviewView& view = openAndWait(item);
    for (SNSCardSection* section : view.sections()) {
      for (SNSCardImage* image : section->images()) EXPECT_TRUE(image->showsPlaceholder());
    }
    EXPECT_FALSE(view.imagePixelWidth().has_value());
    ASSERT_TRUE(view.findings().has_value());
    ASSERT_FALSE(view.findings()->empty());
    EXPECT_EQ(view.findings()->front().rule, SNSLintRuleID::unsavedOGImage);
  }
  // A stored name that leads out of the item's folder is no image file.
  ItemMetadata escaping;
  escaping.id = "page";
  escaping.ogImage = "../../escape.jpg";
  EXPECT_EQ(SNSPreviewWindowController::ogImageFile(escaping, library_), std::nullopt);
}

TEST_F(SNSPreviewWindowTest, HostileTextsStayPlainAndCutAndNeverHoldTheMainLoop) {
  // A title of 100,000 characters with markup, combining sequences and control characters, and
  // every field of the metadata just as absurd.
  std::string hostile;
  while (hostile.size() < 400'000u) hostile += "<b>T</b>&amp;e\u0301\u0302\x01\n\x7f";
  ItemMetadata item;
  item.id = "hostile";
  item.url = "https://hostile.example/" + std::string(10'000, 'p');
  item.title = hostile;
  item.description = hostile;
  item.ogp = OGPMetadata{.ogTitle = hostile, .ogDescription = hostile, .ogImage = hostile,
                         .ogType = hostile, .ogUrl = hostile, .twitterCard = hostile,
                         .twitterTitle = hostile, .twitterDescription = hostile,
                         .twitterImage = hostile};

  controller_->open(item, std::nullopt);
  test::MainLoopStallProbe probe(5ms);
  SNSPreviewView& view = *controller_->view();
  // The counting of megabytes of text for the lint is not done while the window is built: it
  // runs on the worker.
  EXPECT_TRUE(view.isAnalysing());
  ASSERT_TRUE(test::waitUntil([&] { return !view.isAnalysing(); }, 20s));
  ASSERT_TRUE(test::waitUntil([&] { return controller_->window()->get_mapped(); }));
  test::runFor(100ms);
  // Every text is cut before it is laid out (below), so the first frame lays out kilobytes, not
  // megabytes. The bound only catches a layout of the whole texts, which takes seconds; the
  // frame's own time on a quiet machine is a few tens of milliseconds.
  EXPECT_LT(probe.longestBusyMilliseconds(), 1000.0);

  for (SNSCardSection* section : view.sections()) {
    for (Gtk::Label* label : section->textLabels()) {
      const std::string shown = label->get_text().raw();
      EXPECT_FALSE(label->get_use_markup());
      EXPECT_LE(shown.size(), SNSCardSection::maximumTextBytes + 3);
      EXPECT_EQ(shown.find_first_of("\x01\n\x7f"), std::string::npos);
    }
    EXPECT_NE(section->titleLabels().at(0)->get_text().raw().find("<b>T</b>&amp;"), std::string::npos);
  }
  // The unknown twitter:card is quoted in the message as a value, cut for display.
  ASSERT_TRUE(view.findings().has_value());
  EXPECT_EQ(view.findings()->back().rule, SNSLintRuleID::unknownTwitterCard);
  for (Gtk::Label* label : view.findingLabels()) {
    EXPECT_LE(label->get_text().raw().size(), SNSCardSection::maximumTextBytes + 3);
  }
  EXPECT_EQ(view.sections()[0]->badge()->get_text().raw(),
            text("twitter:card が未知の値のため summary 扱い"));
}

TEST_F(SNSPreviewWindowTest, EveryFieldMissingGivesTheFourMissingFindings) {
  ItemMetadata item;
  item.id = "empty";
  item.url = "https://empty.example/";
  item.title = "";
  item.description = "";
  item.ogp = OGPMetadata{.twitterCard = ""};
  SNSPreviewView& view = openAndWait(item);
  EXPECT_FALSE(view.notice().get_visible());
  std::vector<SNSLintRuleID> rules;
  for (const SNSLintWarning& finding : *view.findings()) rules.push_back(finding.rule);
  EXPECT_EQ(rules, (std::vector<SNSLintRuleID>{SNSLintRuleID::missingOGTitle,
                                               SNSLintRuleID::missingOGDescription,
                                               SNSLintRuleID::missingOGImage,
                                               SNSLintRuleID::missingTwitterCard}));
  // An empty twitter:card is missing to the lint, and an unknown value to the badge.
  EXPECT_EQ(view.sections()[0]->badgedLayout(), XCardKind::summary);
  EXPECT_EQ(view.sections()[0]->badge()->get_text().raw(),
            text("twitter:card が未知の値のため summary 扱い"));
}

TEST_F(SNSPreviewWindowTest, CardsKeepTheirLineLimitsAndLeaveOutAbsentLines) {
  ItemMetadata item;
  item.id = "lines";
  item.url = "https://lines.example/";
  item.title = "Title";
  item.ogp = OGPMetadata{.ogTitle = "A title\nof three\nlines", .ogDescription = "Text",
                         .ogUrl = "https://Shop.Example.com/x"};
  SNSPreviewView& view = openAndWait(item);
  // Lines of each card in drawing order: X's two cards, Facebook, LINE, Slack, Discord.
  struct Expected {
    std::vector<int> lines;
  };
  const std::vector<Expected> expected = {
      {{1, 2, 2, 0}},  // X small: domain, title, description; X large: "From" line
      {{1, 2, 1}},     // Facebook
      {{2, 1, 1}},     // LINE
      {{1, 2, 3}},     // Slack
      {{-1, 2, 3}},    // Discord: the domain has no line limit
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::vector<int> lines;
    for (Gtk::Label* label : view.sections()[i]->textLabels()) {
      if (label->get_single_line_mode()) continue;  // X's title over the image
      lines.push_back(label->get_ellipsize() == Pango::EllipsizeMode::NONE ? -1 : label->get_lines());
    }
    std::vector<int> wanted = expected[i].lines;
    for (int& value : wanted) value = value == 0 ? -1 : value;
    EXPECT_EQ(lines, wanted) << view.sections()[i]->presenter().rawValue();
  }
  SNSCardSection& facebook = *view.sections()[1];
  EXPECT_EQ(facebook.textLabels().front()->get_text().raw(), "SHOP.EXAMPLE.COM");
  EXPECT_EQ(view.sections()[2]->textLabels().back()->get_text().raw(), "Shop.Example.com");
  EXPECT_EQ(view.sections()[0]->textLabels().back()->get_text().raw(),
            text("From %@", {"Shop.Example.com"}));

  // Without a description or a host, no line stands empty.
  ItemMetadata bare;
  bare.id = "bare";
  bare.url = "no host";
  bare.title = "Only a title";
  bare.ogp = OGPMetadata{};
  SNSPreviewView& shorter = openAndWait(bare);
  for (SNSCardSection* section : shorter.sections()) {
    for (Gtk::Label* label : section->textLabels()) EXPECT_EQ(label->get_text().raw(), "Only a title");
  }
}

TEST_F(SNSPreviewWindowTest, TheControllerRefreshesTheSameItemAndReplacesTheWindowForAnother) {
  ItemMetadata a;
  a.id = "a";
  a.url = "https://a.example/";
  a.title = "A";
  ItemMetadata b = a;
  b.id = "b";
  b.title = "B";

  controller_->open(a, std::nullopt);
  Gtk::Window* first = controller_->window();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return first->get_mapped(); }));
  int width = 0, height = 0;
  first->get_default_size(width, height);
  EXPECT_EQ(width, SNSPreviewWindowController::defaultWidth);
  EXPECT_EQ(first->property_width_request().get_value(), 510);
  EXPECT_EQ(first->property_height_request().get_value(), 400);

  // The same item again: the same window shows the data of the second call.
  first->set_default_size(700, 500);
  a.title = "A renamed";
  controller_->open(a, std::nullopt);
  EXPECT_EQ(controller_->window(), first);
  first->get_default_size(width, height);
  EXPECT_EQ(width, 700);
  EXPECT_EQ(controller_->view()->titleLabel().get_text().raw(), "A renamed");
  EXPECT_EQ(first->get_title().raw(), text("SNS プレビュー — %@", {"A renamed"}));

  // Another item: a new window.
  controller_->open(b, std::nullopt);
  EXPECT_NE(controller_->window(), nullptr);
  EXPECT_EQ(controller_->currentItemID(), "b");
  EXPECT_EQ(controller_->view()->item().title, "B");

  // The close button, Escape and Ctrl+W each close it; the next opening builds a new window.
  click(controller_->view()->closeButton());
  EXPECT_TRUE(test::waitUntil([&] { return controller_->window() == nullptr; }));
  EXPECT_EQ(controller_->currentItemID(), std::nullopt);
  struct Key {
    guint keyval;
    GdkModifierType modifiers;
  };
  for (const Key key : {Key{GDK_KEY_Escape, GdkModifierType(0)}, Key{GDK_KEY_w, GDK_CONTROL_MASK}}) {
    controller_->open(a, std::nullopt);
    Gtk::Window* window = controller_->window();
    ASSERT_TRUE(test::waitUntil([&] { return window->get_mapped(); }));
    GtkShortcutAction* action = test::windowShortcutAction(*window, key.keyval, key.modifiers);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(gtk_shortcut_action_activate(action, GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                             GTK_WIDGET(window->gobj()), nullptr));
    EXPECT_TRUE(test::waitUntil([&] { return controller_->window() == nullptr; }));
  }
}

TEST(SNSPreviewWindowSize, TakesEightTenthsOfTheWorkAreasHeightAtLeast480) {
  struct Case {
    std::optional<MonitorWorkarea> workarea;
    int height;
  };
  const Case cases[] = {
      {MonitorWorkarea{1440, 500}, 480},
      {MonitorWorkarea{1440, 1000}, 800},
      {MonitorWorkarea{1440, 601}, 480},
      {MonitorWorkarea{1440, 875}, 700},
      {std::nullopt, 640},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SNSPreviewWindowController::defaultSize(c.workarea), (std::pair{560, c.height}));
  }
}

}  // namespace
}  // namespace kvn
