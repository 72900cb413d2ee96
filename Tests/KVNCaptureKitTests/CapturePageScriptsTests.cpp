#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"

namespace kvn {
namespace {

TEST(CapturePageScripts, BoundedTitleTrimsAndCutsAtWholeCharacters) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // four UTF-8 bytes
  struct Case {
    std::optional<std::string> title;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \n\t\r ", std::nullopt},
      {"\xE3\x80\x80", std::nullopt},  // an ideographic space only
      {"  Title \n", "Title"},
      {"\xE3\x80\x80" "見出し" "\xE3\x80\x80", "見出し"},
      {"Inner  spaces stay", "Inner  spaces stay"},
      {std::string(5000, 'a'), std::string(4096, 'a')},
      {std::string(4094, 'a') + emoji, std::string(4094, 'a')},  // the emoji would cross 4096
      {std::string(4092, 'a') + emoji, std::string(4092, 'a') + emoji},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CapturePageScripts::boundedTitle(c.title), c.expected)
        << (c.title ? c.title->substr(0, 20) : "(none)");
  }
}

TEST(CapturePageScripts, MetadataScriptCarriesTheByteLimitsOfItsKeys) {
  // The limits follow the fixed head in the order body text, title, metadata, resource URL.
  EXPECT_TRUE(CapturePageScripts::metadata.ends_with("})(1000000,4096,64000,16384)"));
  for (const char* key : {"bodyText", "title", "description", "ogTitle", "ogDescription", "ogImage",
                          "ogType", "ogUrl", "twitterCard", "twitterTitle", "twitterDescription",
                          "twitterImage", "favicon"}) {
    EXPECT_NE(CapturePageScripts::metadata.find(std::string(key) + ":cut("), std::string::npos) << key;
    EXPECT_TRUE(CapturePageScripts::maxUTF8Bytes(key)) << key;
  }
  EXPECT_EQ(CapturePageScripts::maxUTF8Bytes("keywords"), std::nullopt);
}

}  // namespace
}  // namespace kvn
