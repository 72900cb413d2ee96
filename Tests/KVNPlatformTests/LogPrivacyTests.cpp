#include <gtest/gtest.h>

#include "KVNPlatform/Base/Logger.hpp"

namespace kvn {
namespace {

TEST(LogPrivacy, URLsShowSchemeAndHostUnlessDebugging) {
  struct Case {
    const char* url;
    const char* normal;
    const char* debug;
  };
  const Case cases[] = {
      {"https://user:secret@example.com:8443/a/b?token=1#frag", "https://example.com",
       "https://example.com:8443/a/b"},
      {"http://[::1]:8080/x?q", "http://[::1]", "http://[::1]:8080/x"},
      {"not a url", "(URL)", "(URL)"},
      {"file:///etc/passwd", "(URL)", "(URL)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogPrivacy::url(c.url, false), c.normal) << c.url;
    EXPECT_EQ(LogPrivacy::url(c.url, true), c.debug) << c.url;
  }
}

TEST(LogPrivacy, OtherValuesShowOnlyWhileDebugging) {
  for (const char* value : {"/home/ann/MyLibrary.library: Permission denied", "", "host-1"}) {
    EXPECT_EQ(LogPrivacy::value(value, false), "<private>") << value;
    EXPECT_EQ(LogPrivacy::value(value, true), value);
  }
  EXPECT_EQ(LogPrivacy::value("x"), LogPrivacy::value("x", Logger::debugEnabled()));
}

}  // namespace
}  // namespace kvn
