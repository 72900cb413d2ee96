/*
 * Pins down the text form under which two URLs count as the same library item. normalize() trims
 * the text, lower-cases scheme and host, drops the fragment and trailing slashes and evens out
 * escapes; a text that is no URL with a host is only trimmed. isSameItem() is tested on pairs that
 * must or must not fall together. The remaining tests cover damaged input and the overload that
 * takes an already parsed URL, which must agree with the one that takes text alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "KVNCore/URL/URLNormalizer.hpp"

namespace kvn {
namespace {

TEST(URLNormalizer, NormalizedTexts) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // Trimming covers Unicode spaces and separators such as U+3000, U+00A0, U+0085 and U+2029, not
  // just ASCII whitespace. Trailing slashes are taken from the path, even with a query behind it:
  // "/x/?q" becomes "/x?q", and "/?q=1" loses its only slash and becomes "?q=1".
  const Case cases[] = {
      {" \nHTTPS://Example.COM/Path/To/Page/\n", "https://example.com/Path/To/Page"},
      {"\u3000https://example.com/a\u00a0", "https://example.com/a"},
      {"\u0085https://example.com/a\u2029", "https://example.com/a"},
      {"https://example.com/", "https://example.com"},
      {"https://example.com", "https://example.com"},
      {"https://example.com/a///", "https://example.com/a"},
      {"https://example.com///", "https://example.com"},
      {"https://example.com/?q=1", "https://example.com?q=1"},
      {"https://example.com/a#section", "https://example.com/a"},
      {"https://example.com/a#", "https://example.com/a"},
      {"https://example.com:443/a", "https://example.com:443/a"},
      {"https://example.com/A/B?Q=Upper&x=Y", "https://example.com/A/B?Q=Upper&x=Y"},
      {"https://example.com/p?b=2&a=1&b=1", "https://example.com/p?b=2&a=1&b=1"},
      {"https://user:pw@Example.com:8080/x/?q", "https://user:pw@example.com:8080/x?q"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"file:///tmp/x/", "file:///tmp/x"},
      {"https://www.example.com/index.html", "https://www.example.com/index.html"},
      // Escapes of unreserved characters are decoded; other characters stay or become encoded.
      {"https://example.com/%7Euser/%7e%41", "https://example.com/~user/~A"},
      {"https://example.com/a%20b", "https://example.com/a%20b"},
      {"https://example.com/%c3%a9", "https://example.com/%C3%A9"},
      {"https://example.com/%25", "https://example.com/%25"},
      {"https://example.com/a[b]", "https://example.com/a%5Bb%5D"},
      // The host is lower-cased by Unicode rules in its decoded form and encoded again.
      {"https://%C3%89X.com/", "https://%C3%A9x.com"},
      // Not a URL with scheme and host: returned trimmed and otherwise unchanged.
      {" example.com/Path/ ", "example.com/Path/"},
      {"about:blank", "about:blank"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"https://example.com/%zz/", "https://example.com/%zz/"},
      {"https://example.com:99999/", "https://example.com:99999/"},
      {"", ""},
      {" \t\r\n ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(URLNormalizer::normalize(c.input), c.expected) << c.input;
    // Normalising is idempotent.
    EXPECT_EQ(URLNormalizer::normalize(URLNormalizer::normalize(c.input)), c.expected) << c.input;
  }
}

// An escaped reserved character is data, not a delimiter: decoding it would make two different
// pages ("/a%2Fb" is one path segment, "/a/b" two) the same library item.
TEST(URLNormalizer, EscapedReservedCharactersStayEscaped) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // Escapes that are kept get upper-case hex digits, so "%2f" and "%2F" end up equal. Only a
  // written slash counts as trailing: "a%2F/" loses its last character and then stops at "a%2F".
  // The same holds for the query and the host.
  const Case cases[] = {
      {"https://example.com/a%2Fb", "https://example.com/a%2Fb"},
      {"https://example.com/a%2fb", "https://example.com/a%2Fb"},
      {"https://example.com/a%2F", "https://example.com/a%2F"},
      {"https://example.com/a%2F/", "https://example.com/a%2F"},
      {"https://example.com/a%3Fb", "https://example.com/a%3Fb"},
      {"https://example.com/a%23b", "https://example.com/a%23b"},
      {"https://example.com/a%26b%3Dc", "https://example.com/a%26b%3Dc"},
      {"https://example.com/%3A%40%21%24%27%28%29%2A%2B%2C%3B%5B%5D",
       "https://example.com/%3A%40%21%24%27%28%29%2A%2B%2C%3B%5B%5D"},
      {"https://example.com/p?a=1%26b%3D2", "https://example.com/p?a=1%26b%3D2"},
      {"https://ex%2Fample.com/", "https://ex%2Fample.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(URLNormalizer::normalize(c.input), c.expected) << c.input;
}

TEST(URLNormalizer, SameItem) {
  struct Case {
    const char* first;
    const char* second;
    bool same;
  };
  // The pairs with an escaped delimiter guard against decoding too much: "a%3Fx=1" is a path that
  // contains a question mark, while "a?x=1" is a path with a query.
  const Case cases[] = {
      {"https://example.com", "https://example.com/", true},
      {"HTTPS://EXAMPLE.com/a/", " https://example.com/a#top\n", true},
      {"https://example.com/a#", "https://example.com/a", true},
      {"https://example.com/~a", "https://example.com/%7ea", true},
      {"https://example.com/a/b", "https://example.com/a%2Fb", false},
      {"https://example.com/a?x=1", "https://example.com/a%3Fx=1", false},
      {"https://example.com/a#b", "https://example.com/a%23b", false},
      {"https://example.com/p?a=1&b=2", "https://example.com/p?a=1%26b=2", false},
      {"https://example.com/p?a=1", "https://example.com/p?a%3D1", false},
      {"https://example.com/a%20b", "https://example.com/a+b", false},
      {"http://example.com/a", "https://example.com/a", false},
      {"https://www.example.com/a", "https://example.com/a", false},
      {"https://example.com:443/a", "https://example.com/a", false},
      {"example.com/a", "https://example.com/a", false},
      {"https://example.com/A", "https://example.com/a", false},
      {"https://example.com/a?Q=1", "https://example.com/a?q=1", false},
      {"https://example.com/a?b=1&c=2", "https://example.com/a?c=2&b=1", false},
      // Texts that are no URL compare under canonical equivalence.
      {"caf\u00e9", "cafe\u0301", true},
      {"caf\u00e9", "cafe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(URLNormalizer::isSameItem(c.first, c.second), c.same)
        << c.first << " | " << c.second;
    // The pair is compared again in reverse, because the answer must not depend on which text
    // comes first.
    EXPECT_EQ(URLNormalizer::isSameItem(c.second, c.first), c.same)
        << c.second << " | " << c.first;
  }
}

// For these texts no particular result is demanded, apart from the one with a NUL. It is enough
// that normalising returns and that a second pass changes nothing. The long rows put 100000
// characters in the host and 10000 slashes at the end of the path.
TEST(URLNormalizer, OddInputNeverCrashes) {
  // The explicit length carries the NUL into the string; a conversion from the literal alone would
  // end at the "a".
  const std::string texts[] = {
      std::string("https://example.com/\xff\xfe"), std::string("https://\xff.com/"),
      std::string("https://example.com/a\0b", 22), std::string("%"), std::string("://"),
      std::string("https://") + std::string(100000, 'a') + "/",
      std::string("https://example.com/") + std::string(10000, '/'),
  };
  for (const std::string& text : texts) {
    const std::string normalized = URLNormalizer::normalize(text);
    EXPECT_EQ(URLNormalizer::normalize(normalized), normalized);
  }
  // Text with a NUL must come back whole, neither cut at the NUL nor otherwise changed.
  EXPECT_EQ(URLNormalizer::normalize(std::string("https://example.com/a\0b", 22)),
            std::string("https://example.com/a\0b", 22));
}

// A caller that parsed the text already (the library store's ingest) gets the same normalised
// text as one that passes the text alone, also for text with whitespace around it, text that
// is no URL and text with a NUL.
TEST(URLNormalizer, NormalizingParsedPartsMatchesNormalizingTheText) {
  const std::string texts[] = {
      "HTTPS://Example.COM/a/%7Euser/",
      "  https://example.com/a  ",
      "\thttps://EXAMPLE.com\n",
      "https://user@example.com:8080/p?q=1#f",
      "https://[::1]:8080/",
      "example.com/a",
      "",
      "   ",
      "mailto:someone@example.com",
      std::string("https://example.com/a\0b", 22),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The parts come from the text as given, before any trimming. For "example.com/a" and ""
    // parse() yields nullopt, so the overload must also handle an empty optional and fall back on
    // the text.
    EXPECT_EQ(URLNormalizer::normalize(text, URLComponents::parse(text)),
              URLNormalizer::normalize(text));
  }
}

}  // namespace
}  // namespace kvn

