/*
 * Fixes which hosts the program may contact, under two rules: one for pages a capture opens and a
 * stricter one for resources fetched automatically. Most tests are tables run through
 * expectBothRules, which asks both rules about the same host text. Others look at the steps behind
 * the verdict: normalising the text, reading it as one or more IPv4 addresses, and telling a
 * malformed address from a name. The last tests go up a level, to whole URLs and to stored
 * records, which build on the capture rule.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/LibraryDataLimits.hpp"

namespace kvn {
namespace {

// One host text with the expected verdict of each rule. In these tables a host refused for capture
// is also refused for automatic resources, never the other way round.
struct HostCase {
  const char* host;
  bool blockedForCapture;
  bool blockedForAutomaticResources;
};

// The host goes in as written, so brackets, zones, capitals and final dots have to be dealt with
// by the policy itself. The message names the rule and the host, since one table holds many rows.
void expectBothRules(const std::vector<HostCase>& cases) {
  for (const HostCase& c : cases) {
    EXPECT_EQ(HostSafetyPolicy::isBlockedCaptureHost(c.host), c.blockedForCapture)
        << "capture rule, host \"" << c.host << "\"";
    EXPECT_EQ(HostSafetyPolicy::isBlockedAutomaticResourceHost(c.host),
              c.blockedForAutomaticResources)
        << "automatic-resource rule, host \"" << c.host << "\"";
  }
}

constexpr bool kBlocked = true;
constexpr bool kAllowed = false;

TEST(HostSafetyPolicy, DocumentedHosts) {
  expectBothRules({
      {"169.254.169.254", kBlocked, kBlocked},
      {"2852039166", kBlocked, kBlocked},           // 169.254.169.254 as one number.
      {"0251.0376.0251.0376", kBlocked, kBlocked},  // 169.254.169.254 in octal parts.
      {"192.168.1.10", kAllowed, kBlocked},
      {"0x7f.1", kAllowed, kBlocked},  // 127.0.0.1.
      {"localhost", kAllowed, kBlocked},
      {"010.0.0.1", kAllowed, kBlocked},  // Octal 8.0.0.1 is public, decimal 10.0.0.1 is not.
      {"1.2.3.999", kBlocked, kBlocked},
      {"1..2", kBlocked, kBlocked},
      {"1.2.3.4.5", kAllowed, kAllowed},  // Five parts: a name.
      {"[FE80::1%en0]", kBlocked, kBlocked},
      {"fd12::1", kAllowed, kBlocked},
      {"::ffff:127.0.0.1", kAllowed, kBlocked},
      {"::ffff:169.254.1.1", kBlocked, kBlocked},
      {"printer.local.", kAllowed, kBlocked},
      {"nas.home.arpa", kAllowed, kBlocked},
      {"mylocal", kAllowed, kAllowed},
      {"not:an:address", kBlocked, kBlocked},
  });
}

TEST(HostSafetyPolicy, NormalisationOfHostTexts) {
  struct Case {
    const char* host;
    const char* normalized;
  };
  // Brackets have to go before final dots, otherwise "[example.com.]" would keep its dot. A lone
  // "[" is no pair and stays. The zone is cut at the percent sign, which covers both "%en0" and
  // the escaped "%25en0". White space outside ASCII is trimmed too, here U+3000 and U+00A0.
  const Case cases[] = {
      {"  Example.COM\n", "example.com"},
      {"\u3000example.com\u00a0", "example.com"},
      {"[::1]", "::1"},
      {"[FE80::1%en0]", "fe80::1"},
      {"fe80::1%25en0", "fe80::1"},
      {"name%20x", "name%20x"},  // A zone needs a colon.
      {"localhost...", "localhost"},
      {"[example.com.]", "example.com"},
      {"[", "["},
      {"[]", ""},
      {"...", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostSafetyPolicy::normalizeAutomaticResourceHost(c.host), c.normalized) << c.host;
  }
}

TEST(HostSafetyPolicy, EmptyAndDotOnlyHostsAreRefusedByBothRules) {
  // These all normalise to an empty text. It matches no blocked name or range, so it needs a
  // refusal of its own.
  expectBothRules({
      {"", kBlocked, kBlocked},
      {"  \n", kBlocked, kBlocked},
      {".", kBlocked, kBlocked},
      {"[]", kBlocked, kBlocked},
  });
}

// parseIPv4Candidates returns each address a text may stand for, and an empty list when there is
// none. Order counts in the comparison: the octal reading comes before the decimal one, and two
// equal readings are listed once.
TEST(HostSafetyPolicy, EveryIPv4ReadingOfAHost) {
  struct Case {
    const char* host;
    std::vector<std::uint32_t> candidates;
  };
  const Case cases[] = {
      {"127.0.0.1", {0x7F000001}},
      {"2130706433", {0x7F000001}},    // One part.
      {"0x7f000001", {0x7F000001}},    // One hexadecimal part.
      {"0X7F000001", {0x7F000001}},    // Upper-case prefix.
      {"017700000001", {0x7F000001}},  // Octal; the decimal reading is too large.
      {"127.1", {0x7F000001}},         // Two parts: a.b with b in 24 bits.
      {"127.0.1", {0x7F000001}},       // Three parts: a.b.c with c in 16 bits.
      {"0x7f.1", {0x7F000001}},
      {"010.0.0.1", {0x08000001, 0x0A000001}},  // Octal and decimal readings differ.
      {"0177.0.0.1", {0x7F000001, 0xB1000001}},
      {"08.0.0.1", {0x08000001}},    // "8" is no octal digit: only the decimal reading.
      {"00.0.0.0", {0x00000000}},    // Both readings give the same address.
      {"0x10.0.0.1", {0x10000001}},  // "0x10" is no decimal number.
      {"+1.2.3.4", {0x01020304}},    // One plus sign is accepted.
      {"-0.0.0.1", {0x00000001}},    // A minus sign only before zero.
      {"-1.0.0.1", {}},
      {"4294967295", {0xFFFFFFFF}},
      {"4294967296", {}},  // Beyond 32 bits.
      {"1.16777215", {0x01FFFFFF}},
      {"1.16777216", {}},
      {"1.2.65535", {0x0102FFFF}},
      {"1.2.65536", {}},
      {"256.1.1.1", {}},
      {"99999999999999999999", {}},  // Beyond 64 bits.
      {"0x", {}},                    // Nothing after the prefix.
      {"1..2", {}},
      {"1.2.3.4.5", {}},
      {"example.com", {}},
      {"1e3", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostSafetyPolicy::parseIPv4Candidates(c.host), c.candidates) << c.host;
  }
}

TEST(HostSafetyPolicy, AHostIsRefusedWhenAnyOfItsReadingsIs) {
  expectBothRules({
      {"0177.0.0.1", kAllowed, kBlocked},     // Octal 127.0.0.1, decimal 177.0.0.1.
      {"0127.0.0.1", kAllowed, kBlocked},     // Octal 87.0.0.1, decimal 127.0.0.1.
      {"0224.0.0.1", kBlocked, kBlocked},     // Octal 148.0.0.1, decimal 224.0.0.1.
      {"0169.0254.0.1", kBlocked, kBlocked},  // No octal reading; decimal 169.254.0.1.
      {"0100.0.0.1", kAllowed, kAllowed},     // Octal 64.0.0.1, decimal 100.0.0.1.
  });
}

TEST(HostSafetyPolicy, LiteralLookingHosts) {
  struct Case {
    const char* host;
    bool looksLikeLiteral;
  };
  const Case cases[] = {
      {"1.2.3.999", true},  {"1..2", true},     {"0x1g", false},       {"0xAB.1", true},
      {"1.2.3.4.5", false}, {"example", false}, {"0x.0x.0x.0x", true}, {"1.2.3.a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostSafetyPolicy::looksLikeIPv4Literal(c.host), c.looksLikeLiteral) << c.host;
  }
}

// parseIPv4Candidates finds no address in "0x", so no range check can catch these hosts. Their
// literal shape is what gets them refused.
TEST(HostSafetyPolicy, EmptyHexadecimalPartsThatWebEnginesReadAsZero) {
  // Web engines read "0x" as 0, so this host reaches 0.0.0.0 (the local machine on Linux).
  expectBothRules({
      {"0x.0x.0x.0x", kBlocked, kBlocked},
      {"0x", kBlocked, kBlocked},
      {"0x.1", kBlocked, kBlocked},
  });
}

TEST(HostSafetyPolicy, IPv4RangesOfTheCaptureRule) {
  expectBothRules({
      {"0.0.0.0", kBlocked, kBlocked},
      {"0.255.255.255", kBlocked, kBlocked},
      {"1.0.0.0", kAllowed, kAllowed},
      {"169.253.255.255", kAllowed, kAllowed},
      {"169.254.0.0", kBlocked, kBlocked},
      {"169.254.255.255", kBlocked, kBlocked},
      {"169.255.0.0", kAllowed, kAllowed},
      {"223.255.255.255", kAllowed, kAllowed},
      {"224.0.0.0", kBlocked, kBlocked},
      {"239.255.255.250", kBlocked, kBlocked},
      {"240.0.0.1", kBlocked, kBlocked},
      {"255.255.255.255", kBlocked, kBlocked},
      {"1", kBlocked, kBlocked},  // 0.0.0.1.
      {"127.0.0.1", kAllowed, kBlocked},
  });
}

TEST(HostSafetyPolicy, IPv4RangesOfTheAutomaticResourceRule) {
  // For every range: its first and last address, and the addresses just outside it.
  expectBothRules({
      {"9.255.255.255", kAllowed, kAllowed},   {"10.0.0.0", kAllowed, kBlocked},
      {"10.255.255.255", kAllowed, kBlocked},  {"11.0.0.0", kAllowed, kAllowed},
      {"100.63.255.255", kAllowed, kAllowed},  {"100.64.0.0", kAllowed, kBlocked},
      {"100.127.255.255", kAllowed, kBlocked}, {"100.128.0.0", kAllowed, kAllowed},
      {"126.255.255.255", kAllowed, kAllowed}, {"127.0.0.0", kAllowed, kBlocked},
      {"127.255.255.255", kAllowed, kBlocked}, {"128.0.0.0", kAllowed, kAllowed},
      {"172.15.255.255", kAllowed, kAllowed},  {"172.16.0.0", kAllowed, kBlocked},
      {"172.31.255.255", kAllowed, kBlocked},  {"172.32.0.0", kAllowed, kAllowed},
      {"191.255.255.255", kAllowed, kAllowed}, {"192.0.0.0", kAllowed, kBlocked},
      {"192.0.0.255", kAllowed, kBlocked},     {"192.0.1.0", kAllowed, kAllowed},
      {"192.0.2.0", kAllowed, kBlocked},       {"192.0.2.255", kAllowed, kBlocked},
      {"192.0.3.0", kAllowed, kAllowed},       {"192.88.98.255", kAllowed, kAllowed},
      {"192.88.99.0", kAllowed, kBlocked},     {"192.88.99.255", kAllowed, kBlocked},
      {"192.88.100.0", kAllowed, kAllowed},    {"192.167.255.255", kAllowed, kAllowed},
      {"192.168.0.0", kAllowed, kBlocked},     {"192.168.255.255", kAllowed, kBlocked},
      {"192.169.0.0", kAllowed, kAllowed},     {"198.17.255.255", kAllowed, kAllowed},
      {"198.18.0.0", kAllowed, kBlocked},      {"198.19.255.255", kAllowed, kBlocked},
      {"198.20.0.0", kAllowed, kAllowed},      {"198.51.99.255", kAllowed, kAllowed},
      {"198.51.100.0", kAllowed, kBlocked},    {"198.51.100.255", kAllowed, kBlocked},
      {"198.51.101.0", kAllowed, kAllowed},    {"203.0.112.255", kAllowed, kAllowed},
      {"203.0.113.0", kAllowed, kBlocked},     {"203.0.113.255", kAllowed, kBlocked},
      {"203.0.114.0", kAllowed, kAllowed},     {"8.8.8.8", kAllowed, kAllowed},
  });
}

TEST(HostSafetyPolicy, OtherReadingsOfPrivateAddresses) {
  expectBothRules({
      {"0x7f000001", kAllowed, kBlocked},
      {"017700000001", kAllowed, kBlocked},
      {"127.1", kAllowed, kBlocked},
      {"3232235777", kAllowed, kBlocked},  // 192.168.1.1.
      {"0xA9.0xFE.0xA9.0xFE", kBlocked, kBlocked},
      {"169.16689662", kBlocked, kBlocked},   // 169.254.169.254 with a 24-bit last part.
      {"169.254.43518", kBlocked, kBlocked},  // 169.254.169.254 with a 16-bit last part.
      {"0xffffffff", kBlocked, kBlocked},
      {"4294967296", kBlocked, kBlocked},  // No address, but a literal.
  });
}

// A local name matches as a whole or after a dot, at the end of the host only. "router.local" is
// refused, while "notlocal" lacks the dot and "localhost.example.com" has the name in front.
// Capitals and a final dot are gone before the comparison.
TEST(HostSafetyPolicy, LocalNames) {
  expectBothRules({
      {"LOCALHOST", kAllowed, kBlocked},
      {"localhost.", kAllowed, kBlocked},
      {"app.localhost", kAllowed, kBlocked},
      {"local", kAllowed, kBlocked},
      {"router.local", kAllowed, kBlocked},
      {"localdomain", kAllowed, kBlocked},
      {"box.localdomain", kAllowed, kBlocked},
      {"home.arpa", kAllowed, kBlocked},
      {"mylocalhost", kAllowed, kAllowed},
      {"localhost.example.com", kAllowed, kAllowed},
      {"notlocal", kAllowed, kAllowed},
      {"xhome.arpa", kAllowed, kAllowed},
      {"example.com", kAllowed, kAllowed},
  });
}

TEST(HostSafetyPolicy, IPv6RangesOfTheCaptureRule) {
  expectBothRules({
      {"::", kBlocked, kBlocked},
      {"[::]", kBlocked, kBlocked},
      {"::1", kBlocked, kBlocked},  // IPv4-compatible 0.0.0.1.
      {"[::1]", kBlocked, kBlocked},
      {"ff02::1", kBlocked, kBlocked},
      {"ff00::", kBlocked, kBlocked},
      {"fe80::1", kBlocked, kBlocked},
      {"febf::1", kBlocked, kBlocked},
      {"fec0::1", kAllowed, kBlocked},  // Old site-local: only the automatic rule.
      {"::ffff:0.1.2.3", kBlocked, kBlocked},
      {"::ffff:224.0.0.1", kBlocked, kBlocked},
      {"::169.254.0.1", kBlocked, kBlocked},
      {"::ffff:192.168.0.1", kAllowed, kBlocked},
      {"2606:4700::1111", kAllowed, kAllowed},
  });
}

// Rows come in pairs around the end of a prefix. fc00::/7 takes in fdff but not fe00, 100::/64
// ends before 100:0:0:1, 2001:2::/48 ends before 2001:2:1, and the blocks from 2001:10 on stop
// after 2001:2f. The remaining rows carry an IPv4 address, and the verdict is that of the carried
// address.
TEST(HostSafetyPolicy, IPv6RangesOfTheAutomaticResourceRule) {
  expectBothRules({
      {"::2", kBlocked, kBlocked},  // IPv4-compatible 0.0.0.2.
      {"fc00::1", kAllowed, kBlocked},
      {"fdff:ffff::1", kAllowed, kBlocked},
      {"fe00::1", kAllowed, kAllowed},
      {"feff::1", kAllowed, kBlocked},
      {"100::1", kAllowed, kBlocked},
      {"100:0:0:1::1", kAllowed, kAllowed},
      {"2001:db8::1", kAllowed, kBlocked},
      {"2001:db9::1", kAllowed, kAllowed},
      {"2001:2::1", kAllowed, kBlocked},
      {"2001:2:1::1", kAllowed, kAllowed},
      {"2001:10::1", kAllowed, kBlocked},
      {"2001:2f::1", kAllowed, kBlocked},
      {"2001:30::1", kAllowed, kAllowed},
      // Teredo (2001:0::/32) reaches the client address, inverted in the last four bytes:
      // 2001::1 carries 255.255.255.254.
      {"2001::1", kAllowed, kBlocked},
      {"2001:0:5ef5:79fb:0:59d:80ff:fffe", kAllowed, kBlocked},  // Client 127.0.0.1.
      {"2001:0:1:2:0:0:3f57:fffe", kAllowed, kBlocked},          // Client 192.168.0.1.
      {"2001:0:4136:e378:8000:63bf:f7f7:f7f7", kAllowed, kAllowed},  // Client 8.8.8.8.
      // 6to4 (2002::/16) reaches the address in bytes 2 to 5.
      {"2002:a00:1::1", kAllowed, kBlocked},    // 10.0.0.1.
      {"2002:7f00:1::", kAllowed, kBlocked},    // 127.0.0.1.
      {"2002:c0a8:1::1", kAllowed, kBlocked},   // 192.168.0.1.
      {"2002:808:808::1", kAllowed, kAllowed},  // 8.8.8.8.
      {"::ffff:10.0.0.1", kAllowed, kBlocked},
      {"::ffff:7f00:1", kAllowed, kBlocked},
      {"::ffff:8.8.8.8", kAllowed, kAllowed},
      {"::ffff:0:127.0.0.1", kAllowed, kBlocked},  // IPv4-translated.
      {"::ffff:0:8.8.8.8", kAllowed, kAllowed},
      {"::127.0.0.1", kAllowed, kBlocked},  // IPv4-compatible.
      {"::8.8.8.8", kAllowed, kAllowed},
      {"64:ff9b::10.0.0.1", kAllowed, kBlocked},
      {"64:ff9b::8.8.8.8", kAllowed, kAllowed},
      {"64:ff9b:1::10.0.0.1", kAllowed, kAllowed},
      {"[2001:db8::1%25eth0]", kAllowed, kBlocked},
  });
}

// A colon commits the text to being IPv6. When it cannot be read as such, both rules refuse it and
// it is not tried as a name. So a caller has to pass the host without its port: "example.com:8080"
// is refused although "example.com" is allowed.
TEST(HostSafetyPolicy, TextsWithAColonThatAreNoIPv6Address) {
  expectBothRules({
      {"1:2", kBlocked, kBlocked},
      {"::g", kBlocked, kBlocked},
      {"1::2::3", kBlocked, kBlocked},
      {"example.com:8080", kBlocked, kBlocked},
      {"::ffff:1.2.3.256", kBlocked, kBlocked},
      {" ::1 x", kBlocked, kBlocked},
  });
}

TEST(HostSafetyPolicy, CaptureURLs) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://example.com/", true},
      {"HTTPS://Example.com", true},
      {"https://example.com:8443/a?b#c", true},
      {"http://localhost:8080/", true},
      {"http://127.0.0.1/", true},
      {"http://192.168.0.5/", true},
      {"http://[::ffff:127.0.0.1]/", true},
      {"http://169.254.169.254@example.com/", true},  // The host is example.com.
      {"ftp://example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"http:///path", false},
      {"http:example.com", false},
      {"//example.com/", false},
      {"example.com", false},
      {"not a url", false},
      {"https://not a url", false},
      {"https://exa%20mple.com/", false},
      {"", false},
      {"http://169.254.169.254/latest/meta-data/", false},
      {"http://example.com@169.254.169.254/", false},
      {"http://0.0.0.0:8000/", false},
      {"http://0/", false},
      {"http://[::]/", false},
      {"http://[::1]/", false},
      {"http://[fe80::1%25en0]/", false},
      {"http://0x.0x.0x.0x/", false},
      // The host as the web engine resolves it: escapes decoded, full-width characters mapped.
      {"http://%31%36%39.254.169.254/", false},
      {"http://\uff11\uff16\uff19.\uff12\uff15\uff14.\uff11\uff16\uff19.\uff12\uff15\uff14/",
       false},
      {"http://169\u3002254\u3002169\u3002254/", false},
      {"http://a%00b/", false},
      {"http://%zz/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostSafetyPolicy::isAllowedCaptureURL(c.url), c.allowed) << c.url;
  }
  EXPECT_FALSE(HostSafetyPolicy::isAllowedCaptureURL(std::string("http://example.com\0.x", 21)));
}

// The other fields stay the same for each case, so the verdict turns on the URL alone.
ItemMetadata recordWithURL(std::string url) {
  return ItemMetadata{.schemaVersion = 1,
                      .id = "example.com-1a2b3c4d",
                      .url = std::move(url),
                      .title = "Example"};
}

TEST(HostSafetyPolicy, TheRecordTestRefusesWhatTheCaptureRuleRefuses) {
  struct Case {
    const char* url;
    bool valid;
  };
  const Case cases[] = {
      {"https://example.com/a", true}, {"http://localhost:8080/a", true},
      {"http://192.168.1.10/", true},  {"http://169.254.169.254/latest/meta-data/", false},
      {"http://2852039166/", false},   {"http://[::1]/", false},
      {"ftp://example.com/a", false},
      // Registered before hosts were checked: the item still loads, though it cannot be opened.
      {"https://not a url", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryDataLimits::isValid(recordWithURL(c.url)), c.valid) << c.url;
  }
}

}  // namespace
}  // namespace kvn
