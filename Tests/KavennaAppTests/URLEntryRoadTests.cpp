#include <gtest/gtest.h>

#include <glib.h>

#include <optional>
#include <string>

#include "KVNCore/URL/CaptureURLSchemePolicy.hpp"
#include "KavennaApp/Browse/BrowseTypedURL.hpp"
#include "KavennaApp/MainWindow/DroppedURLText.hpp"
#include "KavennaApp/Schedules/PastedURLList.hpp"

namespace kvn {
namespace {

// The text as an address with a scheme, the way the typed field and the pasted list complete it.
std::string withScheme(const std::string& text) {
  return text.find("://") == std::string::npos ? "https://" + text : text;
}

std::string captureLink(const std::string& url) {
  char* escaped = g_uri_escape_string(url.c_str(), nullptr, false);
  std::string link = "kvn://capture?url=" + std::string(escaped);
  g_free(escaped);
  return link;
}

// Every road by which a page address comes in takes the same texts and refuses the same ones: the
// browse window's address field, the pasted list of the registration sheet, a URL dropped on the
// library window and a capture link from another application.
TEST(URLEntryRoads, EveryRoadRefusesTheTextsThatNameNoHost) {
  struct Case {
    std::string text;
    bool names;
  };
  const Case cases[] = {
      {"example.com", true},
      {"https://example.com/a?b=1", true},
      {"https://\u4f8b\u3048.jp/\u30d1\u30b9", true},
      {"localhost:8080", true},
      {"http://[2001:db8::1]:8080/", true},
      {"http://192.168.0.5/", true},
      {"not a url", false},
      {"exa mple.com", false},
      {"http://a b", false},
      {"https://exa%20mple.com/", false},
      {"https://exa<mple.com", false},
      {"https://a|b.example/", false},
      {"https://", false},
      {"exa\tmple.com", false},
      {"exa\x01mple.com", false},
      {"exa\x7fmple.com", false},
      {"http://[bad", false},
      {"ftp://example.com/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string url = withScheme(c.text);
    EXPECT_EQ(BrowseTypedURL::fromTypedText(c.text).has_value(), c.names) << "typed";

    const PastedURLList pasted = PastedURLList::parse(c.text);
    EXPECT_EQ(pasted.urls.size(), c.names ? 1u : 0u) << "pasted";
    EXPECT_EQ(pasted.ignoredLines, c.names ? 0 : 1) << "pasted";

    EXPECT_EQ(DroppedURLText::acceptedURL("text/uri-list", url).has_value(), c.names) << "dropped";
    EXPECT_EQ(CaptureURLSchemePolicy::acceptedCaptureURL(captureLink(url)).has_value(), c.names)
        << "link";
  }
}

}  // namespace
}  // namespace kvn
