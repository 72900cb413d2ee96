/*
 * Checks one item's sharing metadata and collects findings in a fixed order: title, description,
 * image, the two text lengths, then the card type. The three image checks form one chain, so an
 * image yields at most one finding, and the same holds for the card type. The length checks stand
 * apart from the missing checks and skip absent values. The findings live in a local list that is
 * handed back, so calls share no state.
 */
#include "KVNCore/SocialCards/SNSLintRule.hpp"

#include "KVNCore/SocialCards/XCardKind.hpp"
#include "KVNCore/Text/CharacterCount.hpp"
#include "KVNCore/Text/DisplayText.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::SNSLintRule {

namespace {

using KVNLocalization::text;

// Takes a pointer to member so that one test serves each Open Graph and Twitter field. The order
// of the tests matters: the field is read only once the metadata is known to exist, and its text
// only once the field is.
bool isMissing(const std::optional<OGPMetadata>& ogp,
               std::optional<std::string> OGPMetadata::*field) {
  return !ogp || !((*ogp).*field) || ((*ogp).*field)->empty();
}

// Whether the image at `imageURL` lies on a host the automatic download never reaches: a local or
// private address or name. A relative image lies on the page's own host.
bool isOnLocalHost(const std::string& imageURL, const std::string& pageURL) {
  std::optional<URLComponents> components = URLComponents::parse(imageURL);
  if (!components || !components->resolvedHost()) components = URLComponents::parse(pageURL);
  const std::optional<std::string> host = components ? components->resolvedHost() : std::nullopt;
  return host && !host->empty() && HostSafetyPolicy::isBlockedAutomaticResourceHost(*host);
}

}  // namespace

std::vector<SNSLintWarning> lint(const ItemMetadata& item, bool ogImageSaved,
                                 std::optional<std::int64_t> ogImagePixelWidth,
                                 std::optional<std::int64_t> ogImagePixelHeight) {
  const std::optional<OGPMetadata>& ogp = item.ogp;
  std::vector<SNSLintWarning> findings;
  const auto add = [&](SNSLintRuleID rule, SNSLintSeverity severity, std::string message) {
    findings.push_back({.rule = rule, .severity = severity, .message = std::move(message)});
  };

  if (isMissing(ogp, &OGPMetadata::ogTitle)) {
    add(SNSLintRuleID::missingOGTitle, SNSLintSeverity::warning,
        text("og:title が未設定です（ページの <title> がそのまま使われます）"));
  }
  if (isMissing(ogp, &OGPMetadata::ogDescription)) {
    add(SNSLintRuleID::missingOGDescription, SNSLintSeverity::warning,
        text("og:description が未設定です（meta description が使われるか、説明なしになります）"));
  }
  if (isMissing(ogp, &OGPMetadata::ogImage)) {
    add(SNSLintRuleID::missingOGImage, SNSLintSeverity::error,
        text("og:image が未設定です（画像なしのカードになります）"));
  } else if (!ogImageSaved) {
    // The image text can be dereferenced here because the branch above already took the missing
    // and empty values. The host only selects the wording; rule and severity stay the same.
    add(SNSLintRuleID::unsavedOGImage, SNSLintSeverity::info,
        isOnLocalHost(*ogp->ogImage, item.url)
            ? text("og:image はローカル・プライベートネットワークのアドレスにあるため、画像を取得していません（自動ではこれらのアドレスに接続しません）")
            : text("og:image は指定されていますが画像を保存できていません（再取り込みで再試行できます）"));
  } else if (ogImagePixelWidth && ogImagePixelHeight &&
             (*ogImagePixelWidth < recommendedImageWidth ||
              *ogImagePixelHeight < recommendedImageHeight)) {
    // One short side is enough: 1200 × 600 is reported, 1200 × 630 is not. If either side is
    // unknown, nothing is reported.
    add(SNSLintRuleID::smallOGImage, SNSLintSeverity::warning,
        text("og:image が推奨サイズ %lld×%lldpx より小さいです（実寸 %lld×%lldpx。大判カードで粗く表示される可能性）",
             {recommendedImageWidth, recommendedImageHeight, *ogImagePixelWidth,
              *ogImagePixelHeight}));
  }
  if (ogp && ogp->ogDescription) {
    const std::int64_t length = CharacterCount::of(*ogp->ogDescription);
    // Exactly 90 characters pass and 91 are reported. An empty description counts 0, so it is
    // reported as missing but not as long.
    if (length > ogDescriptionMaxLength) {
      add(SNSLintRuleID::longOGDescription, SNSLintSeverity::warning,
          text("og:description が長すぎます（%lld 字。カード上は %lld 字前後で省略されます）",
               {length, ogDescriptionMaxLength}));
    }
  }
  if (item.description) {
    const std::int64_t length = CharacterCount::of(*item.description);
    if (length > descriptionMaxLength) {
      add(SNSLintRuleID::longDescription, SNSLintSeverity::warning,
          text("description が長すぎます（%lld 字。推奨は %lld 字以内）",
               {length, descriptionMaxLength}));
    }
  }
  if (isMissing(ogp, &OGPMetadata::twitterCard)) {
    add(SNSLintRuleID::missingTwitterCard, SNSLintSeverity::info,
        text("twitter:card が未指定です（X では summary（小カード）扱いになります）"));
  } else if (!XCardKind::isKnown(*ogp->twitterCard)) {
    add(SNSLintRuleID::unknownTwitterCard, SNSLintSeverity::info,
        text("twitter:card が未知の値です（%@。プレビューでは summary（小カード）扱いになります）",
             {*ogp->twitterCard}));
  }
  return findings;
}

}  // namespace kvn::SNSLintRule
