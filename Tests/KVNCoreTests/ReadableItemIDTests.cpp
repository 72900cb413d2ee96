/*
 * Checks how an item's id is built from a page address and a UUID: a readable part from the host
 * and path, then a short suffix from the UUID. An address that gives no readable part leaves the
 * suffix alone. The tests go from whole addresses to the length limit, then to the retries when an
 * id is taken, and end with the cleaning rules that the readable part relies on.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNCore/Library/ReadableItemID.hpp"

namespace kvn {
namespace {

// Its first eight digits, lower-cased to 1a2b3c4d, form the suffix of the expected ids below.
constexpr const char* kUUID = "1A2B3C4D-0000-4000-8000-000000000001";

TEST(ReadableItemID, ReadablePrefixAndShortSuffix) {
  struct Case {
    const char* name;
    std::string url;
    std::string expected;
  };
  // Host and path treat colons differently: "[::1]" turns them into hyphens, which are trimmed to
  // leave "1", while "a:b" in a path becomes "ab". In the last row 39 letters and the hyphen from
  // the slash fill the 40 characters, so "tail" is cut off and the hyphen left at the end is
  // removed.
  const Case cases[] = {
      {"www. dropped, path kept", "https://www.example.com/news/2024/01/article.html",
       "example.com-news-2024-01-article.html-1a2b3c4d"},
      {"root path left out", "https://example.com/", "example.com-1a2b3c4d"},
      {"no path", "http://example.com", "example.com-1a2b3c4d"},
      {"query and fragment never used", "https://example.com/a?q=1#top", "example.com-a-1a2b3c4d"},
      {"scheme neither http nor https", "ftp://example.com/a", "1a2b3c4d"},
      {"plain words", "just some words", "1a2b3c4d"},
      {"no host", "https:///a", "1a2b3c4d"},
      {"colons dropped from the path", "https://example.com/a:b", "example.com-ab-1a2b3c4d"},
      {"colon of a host becomes a hyphen", "http://[::1]/x", "1-x-1a2b3c4d"},
      {"escaped Japanese path decoded", "https://example.com/%E6%97%A5%E6%9C%AC",
       "example.com-日本-1a2b3c4d"},
      {"escaped space becomes a hyphen", "https://example.com/a%20b", "example.com-a-b-1a2b3c4d"},
      {"path case kept, host lower-cased", "https://EXAMPLE.com/ReadMe", "example.com-ReadMe-1a2b3c4d"},
      {"zero-width joiner and soft hyphen vanish", "https://example.com/a%E2%80%8Db%C2%ADc",
       "example.com-abc-1a2b3c4d"},
      {"slash then hyphen gives two hyphens", "https://example.com/a/-b", "example.com-a--b-1a2b3c4d"},
      {"dot then question mark", "https://example.com/a.%3Fb", "example.com-a.-b-1a2b3c4d"},
      {"path cut to 40 characters, trailing hyphens removed",
       "https://example.com/" + std::string(39, 'p') + "/tail",
       "example.com-" + std::string(39, 'p') + "-1a2b3c4d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadableItemID::make(c.url, kUUID), c.expected) << c.name;
  }
}

TEST(ReadableItemID, LongHostsAreCutAtCharacterBoundaries) {
  std::string longHost;
  // Each character takes three bytes in UTF-8, so the host is 300 bytes long and has to be cut.
  for (int i = 0; i < 100; ++i) longHost += "あ";
  const std::string id = ReadableItemID::make("https://" + longHost + "/", kUUID);
  EXPECT_LE(id.size(), ReadableItemID::maximumUTF8Bytes);
  // 171 bytes remain for the readable part: 57 three-byte characters.
  std::string expected;
  for (int i = 0; i < 57; ++i) expected += "あ";
  // 57 characters make 171 bytes, and the hyphen with eight digits adds 9, for 180 in all. A cut
  // inside a character would leave invalid UTF-8.
  EXPECT_EQ(id, expected + "-1a2b3c4d");

  const std::string asciiHost(300, 'h');
  const std::string asciiID = ReadableItemID::make("https://" + asciiHost + ".com/x", kUUID);
  // One-byte characters can fill the limit exactly, so equality is expected here.
  EXPECT_EQ(asciiID.size(), ReadableItemID::maximumUTF8Bytes);
  EXPECT_TRUE(LibraryPathPolicy::isSafeComponent(asciiID));
}

TEST(ReadableItemID, AvailabilityFallsBackToFullSuffixes) {
  std::vector<std::string> uuids;
  // The remainder turns 10 into 0, which keeps every UUID at its normal length.
  for (int i = 1; i <= 10; ++i) {
    uuids.push_back("0000000" + std::to_string(i % 10) + "-AAAA-4BBB-8CCC-00000000000" +
                    std::to_string(i % 10));
  }
  std::size_t next = 0;
  // at() throws if more UUIDs are requested than were prepared, so a runaway retry loop fails
  // instead of reading past the end.
  const auto provider = [&] { return uuids.at(next++); };
  std::vector<std::string> asked;
  // The callback refuses nine candidates and accepts the tenth. Eight short suffixes use eight
  // UUIDs, the ninth candidate reuses the last of them, and the tenth draws one more, so ten
  // candidates use nine UUIDs.
  const std::string id = ReadableItemID::makeAvailable(
      "https://example.com/x", provider, [&](const std::string& candidate) {
        asked.push_back(candidate);
        return asked.size() == 10;
      });
  // Must stop the test on failure, as the checks below index into the list.
  ASSERT_EQ(asked.size(), 10u);
  EXPECT_EQ(asked[0], "example.com-x-00000001");
  EXPECT_EQ(asked[7], "example.com-x-00000008");
  // The ninth candidate takes the eighth UUID whole, lower-cased; the tenth a new UUID.
  EXPECT_EQ(asked[8], "example.com-x-00000008-aaaa-4bbb-8ccc-000000000008");
  EXPECT_EQ(asked[9], "example.com-x-00000009-aaaa-4bbb-8ccc-000000000009");
  EXPECT_EQ(id, asked[9]);
}

TEST(ReadableItemID, SanitizeRules) {
  // The two spaces become a single hyphen, and the hyphens in front and dots at the end are
  // trimmed.
  EXPECT_EQ(ReadableItemID::sanitize("--a  b..", false), "a-b");
  // The flag decides what happens to a colon: false turns it into a hyphen, true drops it.
  EXPECT_EQ(ReadableItemID::sanitize("a:b", false), "a-b");
  EXPECT_EQ(ReadableItemID::sanitize("a:b", true), "ab");
  EXPECT_EQ(ReadableItemID::sanitize("a_b.c", true), "a_b.c");
  // A decomposed "é" is composed first and kept as a letter.
  EXPECT_EQ(ReadableItemID::sanitize("e\xCC\x81", true), "\xC3\xA9");
  // Two control characters in a row give one hyphen. The literal is split because "b" is a hex
  // digit and would otherwise be read as part of the escape before it.
  EXPECT_EQ(ReadableItemID::sanitize("a\x01\x02" "b", true), "a-b");
}

}  // namespace
}  // namespace kvn
