/*
 * Checks how a URL text is taken apart: its query items, its host in stricter and looser readings,
 * and the texts that do not parse at all. The tables on URLComponents parse a text first and then
 * question the result, so a nullopt in a row means the accessor refused, not the parser. The last
 * test hands raw text to URLHostKey, where a text without a scheme gives nullopt as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KVNCore/URL/URLComponents.hpp"
#include "KVNCore/URL/URLHostKey.hpp"

namespace kvn {
namespace {

// Splitting has to come before decoding: "url=a%26b%3Dc" is one item with the value "a&b=c". Only
// the first "=" divides name from value, so "a=1=2" gives "1=2". An item without "=" has no value,
// while "b=" has an empty one. One escape that decodes to NUL costs the whole list, although the
// URL itself parses.
TEST(URLComponents, QueryItemsAreSplitAndDecoded) {
  using Item = URLComponents::QueryItem;
  struct Case {
    const char* url;
    std::optional<std::vector<Item>> items;
  };
  const Case cases[] = {
      {"kvn://capture", std::vector<Item>{}},
      {"kvn://capture?", std::vector<Item>{}},
      {"kvn://capture?url=a%26b%3Dc&x", std::vector<Item>{{"url", "a&b=c"}, {"x", std::nullopt}}},
      {"kvn://capture?a=1=2&&b=", std::vector<Item>{{"a", "1=2"}, {"", std::nullopt}, {"b", ""}}},
      {"kvn://capture?q=a+b", std::vector<Item>{{"q", "a+b"}}},
      {"kvn://capture?q=%00", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<URLComponents> components = URLComponents::parse(c.url);
    // An ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(components.has_value()) << c.url;
    EXPECT_EQ(components->queryItems(), c.items) << c.url;
  }
}

TEST(URLComponents, HostAsTheWebEngineResolvesIt) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"http://Example.COM/", "Example.COM"},
      {"http://%6c%6Fcalhost/", "localhost"},
      {"http://[::1]:8080/", "::1"},
      {"http://[fe80::1%25en0]/", "fe80::1%en0"},
      {"http://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54/", "localhost"},
      {"http://b\u00fccher.example/", "xn--bcher-kva.example"},
      {"http://a%00b/", std::nullopt},
      {"http://%ff/", std::nullopt},
      {"file:///etc/passwd", ""},
      {"mailto:someone@example.com", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<URLComponents> components = URLComponents::parse(c.url);
    ASSERT_TRUE(components.has_value()) << c.url;
    EXPECT_EQ(components->resolvedHost(), c.host) << c.url;
  }
}

// Unlike resolvedHost(), an empty host counts as none here. The host is judged after decoding, so
// "%2F" is refused just as a written slash would be. A good host alone is not enough for a web
// page: the ftp row has one and still gives false.
TEST(URLComponents, OnlyAWellFormedHostNamesAWebPage) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
    bool webPage;
  };
  const Case cases[] = {
      {"https://example.com/a", "example.com", true},
      {"HTTP://Example.COM", "Example.COM", true},
      {"https://localhost:8080/", "localhost", true},
      {"http://[2001:db8::1]:8080/", "2001:db8::1", true},
      {"https://\u4f8b\u3048.jp/\u30d1\u30b9", "xn--r8jz45g.jp", true},
      {"http://%6c%6Fcalhost/", "localhost", true},
      {"ftp://example.com/", "example.com", false},
      // Characters no host may hold, written or escaped.
      {"https://not a url", std::nullopt, false},
      {"https://exa%20mple.com/", std::nullopt, false},
      {"https://exa\tmple.com/", std::nullopt, false},
      {"https://exa\x01mple.com/", std::nullopt, false},
      {"https://exa\x7fmple.com/", std::nullopt, false},
      {"https://exa<mple.com/", std::nullopt, false},
      {"https://a|b.example/", std::nullopt, false},
      {"https://a^b.example/", std::nullopt, false},
      {"https://a\\b.example/", std::nullopt, false},
      {"https://a%2Fb.example/", std::nullopt, false},
      {"https://a%25b.example/", std::nullopt, false},
      {"https://a%3Fb.example/", std::nullopt, false},
      {"https://", std::nullopt, false},
      {"file:///etc/passwd", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<URLComponents> components = URLComponents::parse(c.url);
    ASSERT_TRUE(components.has_value()) << c.url;
    EXPECT_EQ(components->wellFormedHost(), c.host) << c.url;
    EXPECT_EQ(components->namesWebPage(), c.webPage) << c.url;
  }
}

TEST(URLComponents, TextsThatAreNoAbsoluteURL) {
  // The NUL is appended as a single character because a conversion from a literal would end at it.
  const std::string withNul = std::string("http://example.com/") + '\0' + "x";
  const std::string texts[] = {"", "example.com/a", "//example.com/a", "http://[v1.x]/",
                               "http://example.com:99999/", "kvn://capture?q=%zz", withNul};
  for (const std::string& text : texts) {
    EXPECT_EQ(URLComponents::parse(text), std::nullopt) << text;
  }
}

// Port, path, query and brackets do not reach the key. The empty host of a file URL gives no key
// rather than an empty one.
TEST(URLHostKey, LowerCasedHosts) {
  struct Case {
    const char* url;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"https://WWW.Example.com:8080/a?b", "www.example.com"},
      {"http://[2001:DB8::1]/", "2001:db8::1"},
      {"file:///etc/passwd", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(URLHostKey::fromURLString(c.url), c.key) << c.url;
  }
}

}  // namespace
}  // namespace kvn
