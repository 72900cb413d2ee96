/*
 * Checks which title, description, image, host and card type each social service would show for a
 * page. Each service picks the first non-empty candidate: X looks at the twitter values before the
 * og values, the other four skip the twitter values, and the item's own title and description come
 * last. The card type is set for X alone. Separate tests cover the host shown on the card and
 * whether page metadata was ever fetched.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KVNCore/SocialCards/SNSPreviewModel.hpp"

namespace kvn {
namespace {

// The URL mixes upper and lower case and carries a port, so tests can see that the shown host
// keeps its spelling and loses the port. Without an argument the item has no ogp at all, which
// differs from having an empty one.
ItemMetadata pageItem(std::optional<OGPMetadata> ogp = std::nullopt) {
  ItemMetadata item;
  item.id = "page";
  item.url = "https://www.Example.com:8443/article";
  item.title = "Page title";
  item.description = "Meta description";
  item.ogp = std::move(ogp);
  return item;
}

TEST(SNSPresenter, ListsTheFiveServicesInPreviewOrderWithTheirNames) {
  std::vector<std::string> raw;
  std::vector<std::string> names;
  for (const SNSPresenter presenter : SNSPresenter::allCases) {
    raw.emplace_back(presenter.rawValue());
    names.emplace_back(presenter.displayName());
  }
  EXPECT_EQ(raw, (std::vector<std::string>{"x", "facebook", "line", "slack", "discord"}));
  EXPECT_EQ(names,
            (std::vector<std::string>{"X（Twitter）", "Facebook", "LINE", "Slack", "Discord"}));
  EXPECT_EQ(SNSPresenter::fromRawValue("line"), SNSPresenter::line);
  // Raw values are lower case and matched exactly. The display name is not accepted, nor is
  // "twitter" as another name for "x".
  EXPECT_FALSE(SNSPresenter::fromRawValue("LINE").has_value());
  EXPECT_FALSE(SNSPresenter::fromRawValue("twitter").has_value());
}

TEST(XCardKind, OnlyTheExactLargeImageValueGivesTheLargeCard) {
  struct Case {
    std::optional<std::string> value;
    XCardKind kind;
    bool known;
  };
  // Any value other than the exact large-image one resolves to the small card, so the kind alone
  // cannot tell a valid "summary" from a bad value. The second flag makes that difference:
  // "player" and "summary" give the same kind, but only "summary" is known. Spaces on either side
  // are not trimmed.
  const Case cases[] = {
      {std::nullopt, XCardKind::summary, false},
      {"", XCardKind::summary, false},
      {"summary", XCardKind::summary, true},
      {"summary_large_image", XCardKind::summaryLargeImage, true},
      {"Summary_Large_Image", XCardKind::summary, false},
      {" summary_large_image", XCardKind::summary, false},
      {"summary_large_image ", XCardKind::summary, false},
      {"player", XCardKind::summary, false},
  };
  for (const Case& c : cases) {
    const std::string shown = c.value.value_or("(none)");
    EXPECT_EQ(XCardKind::resolve(c.value), c.kind) << shown;
    // The check for known values takes a string, not an optional, so the row without a value tests
    // the resolved kind alone.
    if (c.value) EXPECT_EQ(XCardKind::isKnown(*c.value), c.known) << shown;
  }
}

TEST(SNSPreviewModel, WithoutMetadataEveryCardShowsTheItemsOwnTitleDescriptionAndHost) {
  const ItemMetadata item = pageItem();
  for (const SNSPresenter presenter : SNSPresenter::allCases) {
    const SNSEffectiveCard card = SNSPreviewModel::effectiveCard(presenter, item);
    EXPECT_EQ(card.title, "Page title") << presenter.rawValue();
    EXPECT_EQ(card.description, "Meta description") << presenter.rawValue();
    EXPECT_EQ(card.imageReference, std::nullopt) << presenter.rawValue();
    EXPECT_EQ(card.domain, "www.Example.com") << presenter.rawValue();
    // The other services must leave the card type empty, not set it to summary.
    EXPECT_EQ(card.xCardKind, presenter == SNSPresenter::x
                                  ? std::optional<XCardKind>(XCardKind::summary)
                                  : std::nullopt)
        << presenter.rawValue();
  }
}

TEST(SNSPreviewModel, EachServiceTakesItsCandidatesInOrderSkippingEmptyOnes) {
  struct Case {
    const char* name;
    OGPMetadata ogp;
    std::optional<std::string> itemDescription;
    // One expectation for X and one shared by the other four, which must all give the same card.
    SNSEffectiveCard x;
    SNSEffectiveCard others;
  };
  const std::string host = "www.Example.com";
  // Fields left out of an expected card must be empty optionals. In the third row the item's
  // description is "", so the card has no description at all instead of an empty one. In the
  // fourth row the leading space in the card value makes X fall back to the small card, while the
  // twitter title, text and image are still used.
  const std::vector<Case> cases = {
      {"twitter title empty: X takes og:title",
       {.ogTitle = "OG", .twitterTitle = ""},
       std::nullopt,
       {.title = "OG", .xCardKind = XCardKind::summary, .domain = host},
       {.title = "OG", .domain = host}},
      {"twitter title only: the others fall back to the item's title",
       {.twitterTitle = "TW"},
       std::nullopt,
       {.title = "TW", .xCardKind = XCardKind::summary, .domain = host},
       {.title = "Page title", .domain = host}},
      {"og:image shared by X without twitter:image",
       {.ogImage = "https://cdn.example/og.jpg", .twitterCard = "summary_large_image"},
       "",
       {.title = "Page title",
        .imageReference = "https://cdn.example/og.jpg",
        .xCardKind = XCardKind::summaryLargeImage,
        .domain = host},
       {.title = "Page title", .imageReference = "https://cdn.example/og.jpg", .domain = host}},
      {"twitter values first for X only",
       {.ogTitle = "OG",
        .ogDescription = "OG text",
        .ogImage = "og.png",
        .twitterCard = " summary_large_image",
        .twitterTitle = "TW",
        .twitterDescription = "TW text",
        .twitterImage = "tw.png"},
       "Meta",
       {.title = "TW",
        .description = "TW text",
        .imageReference = "tw.png",
        .xCardKind = XCardKind::summary,
        .domain = host},
       {.title = "OG", .description = "OG text", .imageReference = "og.png", .domain = host}},
      {"a value of one space counts",
       {.ogTitle = " ", .ogDescription = ""},
       "Meta",
       {.title = " ", .description = "Meta", .xCardKind = XCardKind::summary, .domain = host},
       {.title = " ", .description = "Meta", .domain = host}},
  };
  for (const Case& c : cases) {
    ItemMetadata item = pageItem(c.ogp);
    // Replaces the helper's default description in every case, including with no value, so that
    // the default cannot leak into the expected cards.
    item.description = c.itemDescription;
    EXPECT_EQ(SNSPreviewModel::effectiveCard(SNSPresenter::x, item), c.x) << c.name;
    for (const SNSPresenter presenter :
         {SNSPresenter::facebook, SNSPresenter::line, SNSPresenter::slack, SNSPresenter::discord}) {
      EXPECT_EQ(SNSPreviewModel::effectiveCard(presenter, item), c.others)
          << c.name << " / " << presenter.rawValue();
    }
  }
}

TEST(SNSPreviewModel, DomainPrefersTheHostOfOgUrlAsWritten) {
  struct Case {
    std::optional<std::string> ogUrl;
    std::string url;
    std::optional<std::string> domain;
  };
  // An og:url without a host, whether empty or relative, falls back to the page URL instead of
  // leaving the host blank. A mailto address and a file path have no host either, so with both in
  // place the result is empty. The first row keeps its capitals and drops port 8080, the path and
  // the query.
  const Case cases[] = {
      {"https://Shop.Example.COM:8080/item?id=1", "https://other.example/", "Shop.Example.COM"},
      {"", "https://www.example.org/a", "www.example.org"},
      {"/relative/path", "https://www.example.org/a", "www.example.org"},
      {std::nullopt, "not a url", std::nullopt},
      {"mailto:someone@example.com", "file:///home/page.html", std::nullopt},
  };
  for (const Case& c : cases) {
    ItemMetadata item = pageItem(OGPMetadata{.ogUrl = c.ogUrl});
    item.url = c.url;
    EXPECT_EQ(SNSPreviewModel::domain(item), c.domain) << c.ogUrl.value_or("(none)") << " " << c.url;
  }
}

TEST(SNSPreviewModel, MetadataCountsAsAcquiredFromAnyOfItsFourTraces) {
  ItemMetadata bare;
  bare.url = "https://example.com/";
  // Body text alone is no trace, because it says nothing about whether the page's metadata was
  // read.
  bare.content = ContentMetadata{.bodyText = "Text", .extractedBy = std::nullopt};
  EXPECT_FALSE(SNSPreviewModel::metaEverAcquired(bare));

  ItemMetadata otherExtractor = bare;
  // Content from some other extractor does not count; only the DOM extractor's mark does.
  otherExtractor.content->extractedBy = ContentExtractor("readability");
  EXPECT_FALSE(SNSPreviewModel::metaEverAcquired(otherExtractor));

  // Each copy adds exactly one trace to the bare item, which proves that each is enough alone.
  // Presence decides, not content: an empty description and an ogp with no fields both count. The
  // ogImage set here belongs to the item itself and is separate from the og:image inside ogp.
  ItemMetadata extracted = bare;
  extracted.content->extractedBy = ContentExtractor::dom;
  ItemMetadata emptyDescription = bare;
  emptyDescription.description = "";
  ItemMetadata savedImage = bare;
  savedImage.ogImage = "og.jpg";
  ItemMetadata emptyOGP = bare;
  emptyOGP.ogp = OGPMetadata{};
  for (const ItemMetadata* item : {&extracted, &emptyDescription, &savedImage, &emptyOGP}) {
    EXPECT_TRUE(SNSPreviewModel::metaEverAcquired(*item));
  }
}

}  // namespace
}  // namespace kvn
