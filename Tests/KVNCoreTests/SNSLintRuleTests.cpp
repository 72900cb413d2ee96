/*
 * Exercises the lint that judges whether a page's social card metadata is complete and well sized.
 * Most tests start from an item that produces no findings, change a field or two, and compare the
 * resulting rule IDs in order, so an unexpected extra finding fails as well. Messages and
 * severities are checked separately on chosen findings. The image checks depend on three inputs
 * besides the metadata: whether an image was saved, and its optional width and height.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KVNCore/SocialCards/SNSLintRule.hpp"
#include "Support/LocalizedText.hpp"

namespace kvn {
namespace {

using test::text;

// An item whose metadata passes every rule with a saved image of the recommended size.
ItemMetadata cleanItem() {
  ItemMetadata item;
  item.id = "page";
  item.url = "https://example.com/";
  item.title = "Title";
  item.description = "Meta";
  // The tests reach through this optional with item.ogp-> and no check, so it has to be set here.
  item.ogp = OGPMetadata{.ogTitle = "OG title",
                         .ogDescription = "OG description",
                         .ogImage = "https://example.com/og.jpg",
                         .twitterCard = "summary_large_image"};
  return item;
}

// Keeps the order and any duplicates, so comparing the result also pins the sequence in which the
// rules report. Severity and message are dropped and need their own checks.
std::vector<SNSLintRuleID> rules(const std::vector<SNSLintWarning>& findings) {
  std::vector<SNSLintRuleID> result;
  for (const SNSLintWarning& finding : findings) result.push_back(finding.rule);
  return result;
}

// The defaults describe a saved image of exactly the recommended size, which keeps the image step
// silent in tests about other fields.
std::vector<SNSLintWarning> lintSaved(const ItemMetadata& item, std::optional<std::int64_t> width = 1200,
                                      std::optional<std::int64_t> height = 630) {
  return SNSLintRule::lint(item, true, width, height);
}

// The count is in units, not bytes: a unit may hold several code points, which the length tests
// rely on.
std::string repeated(const std::string& unit, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += unit;
  return result;
}

TEST(SNSLintRule, AnItemWithoutMetadataGetsTheFourMissingFindingsInOrder) {
  // The ogp field stays unset and no image is saved. The image step must then report a missing
  // image and not an unsaved one, because no image was named at all.
  ItemMetadata item;
  item.url = "https://example.com/";
  const std::vector<SNSLintWarning> findings = SNSLintRule::lint(item, false, std::nullopt, std::nullopt);
  const std::vector<SNSLintWarning> expected = {
      {SNSLintRuleID::missingOGTitle, SNSLintSeverity::warning,
       text("og:title が未設定です（ページの <title> がそのまま使われます）")},
      {SNSLintRuleID::missingOGDescription, SNSLintSeverity::warning,
       text("og:description が未設定です（meta description が使われるか、説明なしになります）")},
      {SNSLintRuleID::missingOGImage, SNSLintSeverity::error,
       text("og:image が未設定です（画像なしのカードになります）")},
      {SNSLintRuleID::missingTwitterCard, SNSLintSeverity::info,
       text("twitter:card が未指定です（X では summary（小カード）扱いになります）")},
  };
  EXPECT_EQ(findings, expected);
  // The counterpart: the baseline item gives no findings, so whatever the other tests see comes
  // from the field they changed.
  EXPECT_TRUE(lintSaved(cleanItem()).empty());
}

TEST(SNSLintRule, TheImageStepReportsAtMostOneFindingByItsConditions) {
  struct Case {
    const char* name;
    std::optional<std::string> ogImage;
    bool saved;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::vector<SNSLintRuleID> expected;
  };
  const std::string url = "https://example.com/og.jpg";
  // The order of the conditions matters. A missing or empty og:image wins even when an image is
  // saved, then an unsaved image hides its size, and only then is the size judged. One side below
  // 1200×630 is enough for a finding, but both sides must be known: width 100 with no height
  // reports nothing.
  const Case cases[] = {
      {"not saved, sizes given", url, false, 100, 100, {SNSLintRuleID::unsavedOGImage}},
      {"recommended size", url, true, 1200, 630, {}},
      {"one pixel narrow", url, true, 1199, 630, {SNSLintRuleID::smallOGImage}},
      {"one pixel low", url, true, 1200, 629, {SNSLintRuleID::smallOGImage}},
      {"height unknown", url, true, 100, std::nullopt, {}},
      {"no image named, saved anyway", std::nullopt, true, 1200, 630, {SNSLintRuleID::missingOGImage}},
      {"empty image value", "", true, 1200, 630, {SNSLintRuleID::missingOGImage}},
      {"large image", url, true, 4000, 2100, {}},
  };
  for (const Case& c : cases) {
    ItemMetadata item = cleanItem();
    item.ogp->ogImage = c.ogImage;
    EXPECT_EQ(rules(SNSLintRule::lint(item, c.saved, c.width, c.height)), c.expected) << c.name;
  }
  // An image on a local or private host is never downloaded; the finding says so instead of
  // offering a capture that would be refused again.
  const struct {
    const char* ogImage;
    const char* pageURL;
    const char* message;
  } unsaved[] = {
      {"https://example.com/og.jpg", "https://example.com/",
       "og:image は指定されていますが画像を保存できていません（再取り込みで再試行できます）"},
      {"http://192.168.1.1/og.jpg", "https://example.com/",
       "og:image はローカル・プライベートネットワークのアドレスにあるため、画像を取得していません（自動ではこれらのアドレスに接続しません）"},
      {"/og.jpg", "http://localhost:8080/",
       "og:image はローカル・プライベートネットワークのアドレスにあるため、画像を取得していません（自動ではこれらのアドレスに接続しません）"},
  };
  // The last row has a relative image path, so its host comes from the page URL: "/og.jpg" on a
  // localhost page counts as local. The page URL must therefore be set along with the image.
  for (const auto& c : unsaved) {
    ItemMetadata local = cleanItem();
    local.url = c.pageURL;
    local.ogp->ogImage = c.ogImage;
    const auto findings = SNSLintRule::lint(local, false, std::nullopt, std::nullopt);
    // The assertion stops the test on a mismatch, because front() on an empty list would be
    // undefined behaviour.
    ASSERT_EQ(rules(findings), std::vector<SNSLintRuleID>{SNSLintRuleID::unsavedOGImage}) << c.ogImage;
    EXPECT_EQ(findings.front().message, KVNLocalization::text(c.message)) << c.ogImage;
  }
  ItemMetadata item = cleanItem();
  // Only the width falls short, by one pixel, yet the message quotes both sides: the recommended
  // pair first, then the actual pair.
  const auto small = SNSLintRule::lint(item, true, 1199, 630);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0].severity, SNSLintSeverity::warning);
  EXPECT_EQ(small[0].message,
            text("og:image が推奨サイズ %lld×%lldpx より小さいです（実寸 %lld×%lldpx。大判カードで粗く表示される可能性）",
                 {1200, 630, 1199, 630}));
  // The expected text above is built by the localization helper too. Looking for the plain numbers
  // shows that the placeholders were really filled in.
  EXPECT_NE(small[0].message.find("1199×630"), std::string::npos) << small[0].message;
}

TEST(SNSLintRule, LengthsCountPerceivedCharactersAgainstTheirOwnLimits) {
  // A family emoji of seven code points is one character.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  struct Case {
    std::string ogDescription;
    std::string description;
    std::vector<SNSLintRuleID> expected;
  };
  // Both limits are inclusive: 90 passes and 91 fails for og:description, 120 passes and 121 fails
  // for the description. The emoji takes 25 bytes in UTF-8, so 90 of them are 2,250 bytes but
  // still 90 characters. An "e" with a combining accent also counts once. Counting bytes or code
  // points would break the fourth row.
  const std::vector<Case> cases = {
      {std::string(90, 'a'), std::string(120, 'b'), {}},
      {std::string(91, 'a'), std::string(120, 'b'), {SNSLintRuleID::longOGDescription}},
      {std::string(90, 'a'), std::string(121, 'b'), {SNSLintRuleID::longDescription}},
      {repeated(family, 90), repeated("e\u0301", 120), {}},
      {repeated(family, 100), repeated("日", 121),
       {SNSLintRuleID::longOGDescription, SNSLintRuleID::longDescription}},
  };
  for (const Case& c : cases) {
    ItemMetadata item = cleanItem();
    item.ogp->ogDescription = c.ogDescription;
    item.description = c.description;
    EXPECT_EQ(rules(lintSaved(item)), c.expected) << c.ogDescription.size();
  }

  ItemMetadata item = cleanItem();
  // The message must show the perceived count too: 100 emoji are reported as 100, not as their 700
  // code points.
  item.ogp->ogDescription = repeated(family, 100);
  item.description = std::string(121, 'b');
  const auto findings = lintSaved(item);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].message,
            text("og:description が長すぎます（%lld 字。カード上は %lld 字前後で省略されます）", {100, 90}));
  EXPECT_EQ(findings[1].message, text("description が長すぎます（%lld 字。推奨は %lld 字以内）", {121, 120}));
  EXPECT_NE(findings[0].message.find("100"), std::string::npos);
}

TEST(SNSLintRule, TwitterCardValuesAreComparedExactlyAndQuotedAsArguments) {
  struct Case {
    std::optional<std::string> value;
    std::vector<SNSLintRuleID> expected;
  };
  // An empty value is reported as missing, not as unknown. Case matters, so "Summary" is unknown
  // although "summary" passes.
  const Case cases[] = {
      {"summary", {}},
      {"summary_large_image", {}},
      {std::nullopt, {SNSLintRuleID::missingTwitterCard}},
      {"", {SNSLintRuleID::missingTwitterCard}},
      {"Summary", {SNSLintRuleID::unknownTwitterCard}},
      {"player", {SNSLintRuleID::unknownTwitterCard}},
  };
  for (const Case& c : cases) {
    ItemMetadata item = cleanItem();
    item.ogp->twitterCard = c.value;
    EXPECT_EQ(rules(lintSaved(item)), c.expected) << c.value.value_or("(none)");
  }
  // A value that looks like a placeholder stays a value: it is never read as a format.
  ItemMetadata item = cleanItem();
  // The value is inserted into a message that itself uses %@, so a second formatting pass over the
  // result would garble it or read arguments that do not exist.
  item.ogp->twitterCard = "%@ %lld %s <b>";
  const auto findings = lintSaved(item);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].severity, SNSLintSeverity::info);
  EXPECT_EQ(findings[0].message,
            text("twitter:card が未知の値です（%@。プレビューでは summary（小カード）扱いになります）",
                 {"%@ %lld %s <b>"}));
  EXPECT_NE(findings[0].message.find("%@ %lld %s <b>"), std::string::npos) << findings[0].message;
}

TEST(SNSLintRule, ATitleOfOneSpaceIsNotMissingAndAbsurdValuesStillLint) {
  ItemMetadata item = cleanItem();
  // Only an empty or absent value counts as missing, and nothing is trimmed first.
  item.ogp->ogTitle = " ";
  EXPECT_TRUE(lintSaved(item).empty());

  // Every field at once absurd: a text of 100,000 characters with markup, combining marks and
  // control characters everywhere, and a size no image has.
  const std::string absurd = repeated("<i>a\u0301\u0302\x01\n</i>", 12'500);
  item.description = absurd;
  item.ogp = OGPMetadata{.ogTitle = absurd, .ogDescription = absurd, .ogImage = absurd,
                         .ogType = absurd, .ogUrl = absurd, .twitterCard = absurd,
                         .twitterTitle = absurd, .twitterDescription = absurd,
                         .twitterImage = absurd};
  // A negative or zero size is still a known size, so it is reported as small and not skipped like
  // an unknown one. The expected order is image, og:description, description, then card type. No
  // missing finding appears, since every field has some text.
  const auto findings = SNSLintRule::lint(item, true, std::int64_t{-5}, std::int64_t{0});
  EXPECT_EQ(rules(findings),
            (std::vector<SNSLintRuleID>{SNSLintRuleID::smallOGImage, SNSLintRuleID::longOGDescription,
                                        SNSLintRuleID::longDescription,
                                        SNSLintRuleID::unknownTwitterCard}));
}

}  // namespace
}  // namespace kvn
