/*
 * Checks which navigation targets a scope allows, given the URL it was built from. An internal
 * http or https URL pins the scope to its scheme, host and port, and then even public sites are
 * refused. A public, refused, malformed or missing URL pins nothing, leaving a scope equal to the
 * default one, which allows public http and https targets and blocks private ones. Inline
 * documents such as about:blank and data URLs pass in both states.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "KVNCore/URL/CaptureNavigationScope.hpp"

namespace kvn {
namespace {

struct TargetCase {
  const char* url;
  bool allowed;
};

// Runs each URL against the same scope. The expectation does not stop the loop, so one run reports
// every wrong row, and the printed URL tells which it was.
void expectTargets(const CaptureNavigationScope& scope, std::initializer_list<TargetCase> cases) {
  for (const TargetCase& c : cases) {
    EXPECT_EQ(scope.allowsNavigation(c.url), c.allowed) << c.url;
  }
}

TEST(CaptureNavigationScope, AnInternalHostAuthorisesItsOriginOnly) {
  const CaptureNavigationScope scope(std::string_view("http://192.168.0.5/admin"));
  EXPECT_EQ(scope.authorizedInternalScheme, "http");
  EXPECT_EQ(scope.authorizedInternalHost, "192.168.0.5");
  // The URL names no port, so 80 is filled in from the http scheme. That is why the target with an
  // explicit :80 matches below.
  EXPECT_EQ(scope.authorizedInternalPort, 80);
  EXPECT_FALSE(scope.blocksPrivateNetworkResources());
  expectTargets(scope, {
                           {"http://192.168.0.5/other", true},
                           {"http://192.168.0.5:80/", true},
                           {"HTTP://192.168.0.5/", true},
                           {"http://192.168.0.5:8080/", false},
                           {"https://192.168.0.5/", false},
                           {"https://192.168.0.5:80/", false},
                           {"http://192.168.0.6/", false},
                           {"https://example.com/", false},
                           {"http://example.com/", false},
                           {"http://169.254.169.254/", false},
                           {"file:///etc/passwd", false},
                           {"not a url", false},
                       });
}

TEST(CaptureNavigationScope, TheAuthorisedOriginOfNamesAndPorts) {
  struct Case {
    const char* explicitURL;
    const char* scheme;
    const char* host;
    std::int64_t port;
  };
  // Expected values are the normalised origin: scheme and host in lower case, the final dot of the
  // host dropped, IPv6 brackets removed, and a missing port taken from the scheme (443 or 80). The
  // short form 127.1 counts as internal but is stored as written, not expanded to 127.0.0.1.
  const Case cases[] = {
      {"https://Router.Local./setup", "https", "router.local", 443},
      {"http://localhost:8080/", "http", "localhost", 8080},
      {"HTTPS://10.0.0.1:8443/", "https", "10.0.0.1", 8443},
      {"http://[fd12::1]/", "http", "fd12::1", 80},
      {"http://127.1/", "http", "127.1", 80},
  };
  for (const Case& c : cases) {
    const CaptureNavigationScope scope(std::string_view(c.explicitURL));
    EXPECT_EQ(scope.authorizedInternalScheme, c.scheme) << c.explicitURL;
    EXPECT_EQ(scope.authorizedInternalHost, c.host) << c.explicitURL;
    EXPECT_EQ(scope.authorizedInternalPort, c.port) << c.explicitURL;
  }
}

TEST(CaptureNavigationScope, HostsCompareWithoutLetterCaseAndTrailingDots) {
  const CaptureNavigationScope scope(std::string_view("http://printer.local:631/"));
  // The scope keeps port 631, so the last target fails on its port alone: without one it means 80.
  expectTargets(scope, {
                           {"http://PRINTER.local:631/jobs", true},
                           {"http://printer.local.:631/", true},
                           {"http://printer.local/", false},
                       });
}

TEST(CaptureNavigationScope, PublicRefusedAndMissingURLsAuthoriseNothing) {
  const std::optional<std::string_view> urls[] = {
      std::nullopt,
      std::string_view("https://example.com/"),
      std::string_view("http://169.254.169.254/"),
      std::string_view("file:///etc/passwd"),
      std::string_view("not a url"),
  };
  for (const auto& url : urls) {
    const CaptureNavigationScope scope(url);
    // Comparing with a default scope covers all the authorised fields at once. The fallback text
    // keeps the message printable for the missing URL.
    EXPECT_EQ(scope, CaptureNavigationScope()) << url.value_or("(none)");
    EXPECT_TRUE(scope.blocksPrivateNetworkResources());
  }
}

TEST(CaptureNavigationScope, WithoutAnAuthorisedOriginEveryPublicTargetIsAllowed) {
  const CaptureNavigationScope scope(std::string_view("https://example.com/"));
  expectTargets(scope, {
                           {"https://example.com/a", true},
                           {"http://another.example.org:8080/", true},
                           {"https://8.8.8.8/", true},
                           {"http://localhost/", false},
                           {"http://192.168.0.5/", false},
                           {"http://0x7f.1/", false},
                           {"http://[::ffff:127.0.0.1]/", false},
                           {"http://printer.local/", false},
                           {"http://169.254.169.254/", false},
                           {"ftp://example.com/", false},
                           {"javascript:alert(1)", false},
                       });
}

TEST(CaptureNavigationScope, InlineDocumentsOfFramesAreNotJudged) {
  // The same table runs against an unpinned and a pinned scope, so these answers must not depend
  // on the authorised origin.
  for (const CaptureNavigationScope& scope :
       {CaptureNavigationScope(), CaptureNavigationScope(std::string_view("http://10.0.0.1:8080/"))}) {
    // A fragment after about:blank is accepted, but about:blankness shows that a mere prefix match
    // is not enough. A blob URL is refused even though an http URL is embedded in it.
    expectTargets(scope, {
                             {"about:srcdoc", true},
                             {"about:blank", true},
                             {"ABOUT:BLANK#top", true},
                             {"data:text/html,<p>x</p>", true},
                             {"DATA:image/png;base64,AAAA", true},
                             {"about:blankness", false},
                             {"about:config", false},
                             {"javascript:alert(1)", false},
                             {"blob:http://example.com/1", false},
                             {"file:///etc/passwd", false},
                         });
  }
}

}  // namespace
}  // namespace kvn
