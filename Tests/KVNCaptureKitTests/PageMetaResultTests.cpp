#include <gtest/gtest.h>

#include <string>

#include "KVNCaptureKit/Engine/PageMetaResult.hpp"

namespace kvn {
namespace {

constexpr const char* kPage = "https://example.com/blog/post";

TEST(PageMetaResult, EmptyResultHasNothingFetched) {
  const PageMetaResult empty;
  EXPECT_FALSE(empty.fetched);
  EXPECT_FALSE(empty.title || empty.description || empty.ogp || empty.ogImageURL ||
               empty.faviconURL || empty.bodyText);
}

TEST(PageMetaResult, TextValuesAreTrimmedAndEmptyOrNonTextValuesAreAbsent) {
  struct Case {
    const char* name;
    JSON value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"leading spaces, trailing line break", "   Title\n", "Title"},
      {"inner white space kept", " A  B\tC ", "A  B\tC"},
      {"only spaces", "    ", std::nullopt},
      {"only line breaks and tabs", "\r\n\t", std::nullopt},
      {"ideographic and no-break spaces", "\u3000\u00A0見出し\u2028", "見出し"},
      {"empty", "", std::nullopt},
      {"number", 42, std::nullopt},
      {"null", nullptr, std::nullopt},
      {"boolean", true, std::nullopt},
      {"array", JSON::array({"Title"}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = PageMetaResult::make(JSON{{"title", c.value}, {"description", c.value}},
                                             kPage);
    EXPECT_TRUE(result.fetched);
    EXPECT_EQ(result.title, c.expected);
    EXPECT_EQ(result.description, c.expected);
  }
}

TEST(PageMetaResult, AnythingButAnObjectGivesAFetchedResultWithTheDefaultFavicon) {
  for (const JSON& dictionary : {JSON(nullptr), JSON::array({"title"}), JSON("title")}) {
    const auto result = PageMetaResult::make(dictionary, kPage);
    EXPECT_TRUE(result.fetched);
    EXPECT_FALSE(result.title || result.ogp || result.ogImageURL || result.bodyText);
    EXPECT_EQ(result.faviconURL, "https://example.com/favicon.ico");
  }
}

TEST(PageMetaResult, CardFieldsFormOGPOnlyWhenOneIsPresent) {
  const auto onlyCard = PageMetaResult::make(JSON{{"twitterCard", " summary "}}, kPage);
  ASSERT_TRUE(onlyCard.ogp.has_value());
  EXPECT_EQ(*onlyCard.ogp, (OGPMetadata{.twitterCard = "summary"}));

  const auto none = PageMetaResult::make(
      JSON{{"title", "T"}, {"ogTitle", "  "}, {"ogImage", nullptr}, {"twitterTitle", 3}}, kPage);
  EXPECT_FALSE(none.ogp.has_value());

  const JSON all{{"ogTitle", "a"},      {"ogDescription", "b"}, {"ogImage", "c.png"},
                 {"ogType", "d"},       {"ogUrl", "e"},         {"twitterCard", "f"},
                 {"twitterTitle", "g"}, {"twitterDescription", "h"},
                 {"twitterImage", "i"}};
  const auto full = PageMetaResult::make(all, kPage);
  EXPECT_EQ(full.ogp, (OGPMetadata{"a", "b", "c.png", "d", "e", "f", "g", "h", "i"}));
}

TEST(PageMetaResult, OGImageResolvesAgainstThePage) {
  struct Case {
    const char* name;
    const char* page;
    JSON ogImage;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"root-relative", kPage, "/img/card.png", "https://example.com/img/card.png"},
      {"path-relative", kPage, "card.png", "https://example.com/blog/card.png"},
      {"absolute unchanged", kPage, "https://cdn.example.net/a/card.png?v=2",
       "https://cdn.example.net/a/card.png?v=2"},
      {"scheme-relative", "http://example.com/x", "//cdn.example.net/c.png",
       "http://cdn.example.net/c.png"},
      {"keeps the page's port", "https://example.com:8443/a/b", "c.png",
       "https://example.com:8443/a/c.png"},
      {"trimmed first", kPage, "  /img/card.png\n", "https://example.com/img/card.png"},
      {"broken percent escape", kPage, "/img/%zz.png", std::nullopt},
      {"broken IPv6 host", kPage, "http://[::1/a.png", std::nullopt},
      {"absolute on an unusable page URL", "not a url", "https://cdn.example.net/c.png",
       "https://cdn.example.net/c.png"},
      {"relative on an unusable page URL", "not a url", "c.png", std::nullopt},
      {"absent", kPage, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = PageMetaResult::make(JSON{{"ogImage", c.ogImage}}, c.page);
    EXPECT_EQ(result.ogImageURL, c.expected);
  }
  // The card field keeps the page's own text even when it cannot be resolved.
  const auto broken = PageMetaResult::make(JSON{{"ogImage", "/img/%zz.png"}}, kPage);
  ASSERT_TRUE(broken.ogp.has_value());
  EXPECT_EQ(broken.ogp->ogImage, "/img/%zz.png");
}

TEST(PageMetaResult, FaviconIsTakenAsGivenOrDefaultsToTheSiteRoot) {
  struct Case {
    const char* name;
    const char* page;
    JSON favicon;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"given address", kPage, "https://static.example.net/icon.png",
       "https://static.example.net/icon.png"},
      {"absent: scheme, host and port of the page", "https://example.com:8443/a/b?q=1#frag",
       nullptr, "https://example.com:8443/favicon.ico"},
      {"absent without port", "http://example.com/a/b", nullptr, "http://example.com/favicon.ico"},
      {"IPv6 page host", "https://[2001:db8::1]:8443/a", nullptr,
       "https://[2001:db8::1]:8443/favicon.ico"},
      {"user of the page dropped", "https://user:secret@example.com/a", nullptr,
       "https://example.com/favicon.ico"},
      {"empty text", kPage, "  ", "https://example.com/favicon.ico"},
      {"not a URL by itself", kPage, "icon.png", "https://example.com/favicon.ico"},
      {"unparsable", kPage, "https://example.com/%zz", "https://example.com/favicon.ico"},
      {"no host to build on", "file:///tmp/page.html", nullptr, std::nullopt},
      {"unusable page URL", "not a url", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = PageMetaResult::make(JSON{{"favicon", c.favicon}}, c.page);
    EXPECT_EQ(result.faviconURL, c.expected);
  }
}

TEST(PageMetaResult, BodyTextIsCutToTheByteBudgetAtWholeCharacters) {
  const std::size_t budget = 1'000'000;
  struct Case {
    const char* name;
    std::string body;
    std::size_t expectedBytes;
  };
  const Case cases[] = {
      {"within budget", std::string(budget, 'a'), budget},
      {"one byte over", std::string(budget + 1, 'a'), budget},
      // 999,999 ASCII bytes then a three-byte character: it would end at 1,000,002.
      {"last character crosses the budget", std::string(budget - 1, 'a') + "あ", budget - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = PageMetaResult::make(JSON{{"bodyText", c.body}}, kPage);
    ASSERT_TRUE(result.bodyText.has_value());
    EXPECT_EQ(result.bodyText->size(), c.expectedBytes);
    EXPECT_EQ(*result.bodyText, c.body.substr(0, c.expectedBytes));
  }
}

TEST(PageMetaResult, InvalidUTF8IsReplacedSoTheResultStaysWritable) {
  const std::string broken = std::string("Caf\xC3", 4) + " \xFF";
  const auto result = PageMetaResult::make(JSON{{"title", broken}}, kPage);
  ASSERT_TRUE(result.title.has_value());
  EXPECT_EQ(*result.title, "Caf\uFFFD \uFFFD");
  EXPECT_NO_THROW((void)JSON(*result.title).dump());
}

}  // namespace
}  // namespace kvn
