/*
 * Checks the rule that tells local URLs from public ones, and the rule built on it for pages named
 * by a list: a local page is taken only when the list is local as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "KVNCaptureKit/Fetch/LocalAddressRule.hpp"
#include "KVNPlatform/Egress/IPAddress.hpp"

namespace kvn {
namespace {

TEST(LocalAddressRule, LocalAndPrivateHostsInAnySpellingAreLocal) {
  struct Case {
    const char* url;
    bool local;
  };
  const Case cases[] = {
      {"http://127.0.0.1/", true},
      {"http://2130706433/", true},
      {"http://localhost:8080/admin", true},
      {"http://LOCALHOST./", true},
      {"http://10.0.0.1/", true},
      {"http://192.168.1.1/", true},
      {"http://[fd00::1]/", true},
      {"http://[::ffff:10.0.0.1]/", true},
      {"http://printer.local/", true},
      {"https://www.example.com/", false},
      {"https://93.184.216.34/", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalAddressRule::isLocalURL(c.url), c.local) << c.url;
}

TEST(LocalAddressRule, TheMachinesOwnAddressesAreLocal) {
  for (const IPAddress& own : IPAddress::machineAddresses()) {
    // A URL needs brackets around an IPv6 address, or its colons would be confused with the one
    // before the port.
    const std::string host = own.family == IPAddress::Family::v6 ? "[" + own.text() + "]" : own.text();
    // A link-local IPv6 address needs its zone to be reached and is refused anyway.
    EXPECT_TRUE(LocalAddressRule::isLocalURL("http://" + host + ":631/")) << host;
  }
}

// Only a local page from a public list is refused. The two local hosts need not be the same.
TEST(LocalAddressRule, ALocalPageIsTakenOnlyFromALocalList) {
  struct Case {
    const char* page;
    const char* list;
    bool accepted;
  };
  const Case cases[] = {
      {"http://192.168.1.1/", "https://www.example.com/sitemap.xml", false},
      {"http://localhost/", "https://www.example.com/sitemap.xml", false},
      {"http://192.168.1.1/", "http://192.168.1.1/sitemap.xml", true},
      {"http://10.0.0.2/", "http://intranet.local/sitemap.xml", true},
      {"https://www.example.com/a", "https://www.example.com/sitemap.xml", true},
      {"https://www.example.com/a", "http://10.0.0.1/sitemap.xml", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalAddressRule::acceptsListedURL(c.page, c.list), c.accepted) << c.page << " from " << c.list;
  }
}

}  // namespace
}  // namespace kvn
