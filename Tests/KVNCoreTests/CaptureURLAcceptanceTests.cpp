/*
 * Checks what is let in from outside as a URL to capture, and which navigation errors can be
 * passed over. A kvn link must have the right shape and carry exactly one percent-encoded target,
 * which is decoded and then judged; a drop must hold exactly one URL, judged directly. Both give
 * back the accepted URL text or nothing. Navigation failures are matched on the pair of domain and
 * code.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KVNCore/URL/CaptureURLDropPolicy.hpp"
#include "KVNCore/URL/CaptureURLSchemePolicy.hpp"
#include "KVNCore/Capture/NavigationFailurePolicy.hpp"

namespace kvn {
namespace {

TEST(CaptureURLSchemePolicy, CaptureLinks) {
  struct Case {
    const char* link;
    std::optional<std::string> accepted;
  };
  const Case cases[] = {
      {"kvn://capture?url=https%3A%2F%2Fexample.com%2Fa%3Fb%3D1", "https://example.com/a?b=1"},
      {"KVN://CAPTURE?url=https%3A%2F%2Fexample.com", "https://example.com"},
      {"kvn://capture/?url=https%3A%2F%2Fexample.com", "https://example.com"},
      {"kvn://capture?url=https://example.com/page", "https://example.com/page"},
      {"kvn://capture?from=app&url=http%3A%2F%2Fexample.com", "http://example.com"},
      {"kvn://capture?url=http%3A%2F%2F192.168.0.5%2F", "http://192.168.0.5/"},
      {"kvn://capture?url=http%3A%2F%2Flocalhost%3A8080%2F", "http://localhost:8080/"},
      // Path, host and scheme.
      {"kvn://capture/open?url=https%3A%2F%2Fexample.com", std::nullopt},
      {"kvn://capture//?url=https%3A%2F%2Fexample.com", std::nullopt},
      {"kvn://other?url=https%3A%2F%2Fexample.com", std::nullopt},
      {"kvn:capture?url=https%3A%2F%2Fexample.com", std::nullopt},
      {"kvn:///?url=https%3A%2F%2Fexample.com", std::nullopt},
      {"https://capture?url=https%3A%2F%2Fexample.com", std::nullopt},
      {"capture?url=https%3A%2F%2Fexample.com", std::nullopt},
      // The query item.
      {"kvn://capture", std::nullopt},
      {"kvn://capture?", std::nullopt},
      {"kvn://capture?URL=https%3A%2F%2Fexample.com", std::nullopt},
      {"kvn://capture?url=https%3A%2F%2Fa.example&url=https%3A%2F%2Fb.example", std::nullopt},
      {"kvn://capture?url=", std::nullopt},
      {"kvn://capture?url", std::nullopt},
      {"kvn://capture?url=%zz", std::nullopt},
      {"kvn://capture?url=https%3A%2F%2Fexample.com%00", std::nullopt},
      // The target.
      {"kvn://capture?url=file%3A%2F%2F%2Fetc%2Fpasswd", std::nullopt},
      {"kvn://capture?url=javascript%3Aalert(1)", std::nullopt},
      {"kvn://capture?url=http%3A%2F%2F169.254.169.254%2F", std::nullopt},
      {"kvn://capture?url=http%3A%2F%2F0x.0x.0x.0x%2F", std::nullopt},
      {"kvn://capture?url=example.com", std::nullopt},
      {"kvn://capture?url=not%20a%20url", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureURLSchemePolicy::acceptedCaptureURL(c.link), c.accepted) << c.link;
  }
}

TEST(CaptureURLSchemePolicy, LinksOfUpTo8192Characters) {
  const std::string prefix = "kvn://capture?url=https%3A%2F%2Fexample.com%2F";
  // The prefix has 46 characters, so 8146 letters bring the link to exactly 8192. The limit
  // applies to the link as received, before decoding: the accepted target is shorter, at 8166
  // characters.
  const std::string longest = prefix + std::string(8192 - prefix.size(), 'a');
  ASSERT_EQ(longest.size(), 8192u);
  const auto accepted = CaptureURLSchemePolicy::acceptedCaptureURL(longest);
  // This must stop the test on failure, because the next line dereferences the optional.
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(*accepted, "https://example.com/" + std::string(8192 - prefix.size(), 'a'));
  // One character more, 8193, is already refused.
  EXPECT_EQ(CaptureURLSchemePolicy::acceptedCaptureURL(longest + "a"), std::nullopt);
  EXPECT_EQ(CaptureURLSchemePolicy::acceptedCaptureURL(longest + std::string(1'000'000, 'a')),
            std::nullopt);
}

TEST(CaptureURLSchemePolicy, ANulCharacterInTheLinkIsRefused) {
  const std::string link =
      std::string("kvn://capture?url=https%3A%2F%2Fexample.com") + '\0' + "&url=x";
  EXPECT_EQ(CaptureURLSchemePolicy::acceptedCaptureURL(link), std::nullopt);
}

TEST(CaptureURLDropPolicy, ExactlyOneAllowedURL) {
  struct Case {
    std::vector<std::string> urls;
    std::optional<std::string> accepted;
  };
  const Case cases[] = {
      {{"https://example.com/a"}, "https://example.com/a"},
      {{"http://192.168.0.5/"}, "http://192.168.0.5/"},
      {{}, std::nullopt},
      {{"https://example.com/a", "https://example.com/b"}, std::nullopt},
      {{"file:///home/user/page.html"}, std::nullopt},
      {{"http://169.254.169.254/"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The empty case has no first element, and calling front() on an empty vector is undefined, so
    // the message needs this check.
    EXPECT_EQ(CaptureURLDropPolicy::acceptedURL(c.urls), c.accepted)
        << (c.urls.empty() ? "(none)" : c.urls.front()) << " and " << c.urls.size() << " in all";
  }
}

TEST(NavigationFailurePolicy, OnlyCancellationAndPolicyInterruptionAreIgnorable) {
  struct Case {
    const char* domain;
    std::int64_t code;
    bool ignorable;
  };
  // Neither half decides alone: 302 counts only in the network domain and 102 only in the policy
  // domain, so the swapped pairs are expected to be false.
  const Case cases[] = {
      {"WebKitNetworkError", 302, true},  // The load was cancelled.
      {"WebKitPolicyError", 102, true},   // A policy decision interrupted the frame load.
      {"WebKitNetworkError", 102, false},
      {"WebKitPolicyError", 302, false},
      {"WebKitNetworkError", 399, false},  // Unknown network failure.
      {"WebKitPolicyError", 101, false},   // Cannot show the URL.
      {"webkitnetworkerror", 302, false},  // Domains compare as exact text.
      {"", 302, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NavigationFailurePolicy::isIgnorableFailure(c.domain, c.code), c.ignorable)
        << c.domain << " " << c.code;
  }
}

}  // namespace
}  // namespace kvn
