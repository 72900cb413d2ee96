/*
 * Pins down how login credentials are filed under a protection space, found again and forgotten.
 * Tests build a Key with key(), store a credential under it and look it up with equal or slightly
 * different keys. Most use a store of their own; the last one works on the process-wide shared
 * store from several threads and empties it when they are done. A further test checks which
 * authentication methods may lead to a login prompt.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "KVNCore/Capture/HTTPAuthCredentialStore.hpp"

namespace kvn {
namespace {

using Key = HTTPAuthCredentialStore::Key;
constexpr auto basic = HTTPAuthCredentialStore::httpBasicMethod;
constexpr auto digest = HTTPAuthCredentialStore::httpDigestMethod;

// The method defaults to basic, so a case names it only when the method is what differs.
Key key(std::optional<std::string> protocol, std::string host, std::int64_t port,
        std::optional<std::string> realm, std::string_view method = basic) {
  return Key(std::move(protocol), std::move(host), port, std::move(realm), std::string(method));
}

TEST(HTTPAuthCredentialStore, KeysMatchOnAllFiveFieldsWithProtocolAndHostCaseFolded) {
  const Key base = key("https", "intranet.example.com", 443, "Staff");
  struct Case {
    const char* name;
    Key other;
    bool same;
  };
  // Each row changes one thing against base, or only the case of letters, so a wrong result points
  // at a single field. Realm is compared exactly, while protocol and host are not: "HTTPS" matches
  // "https", but "staff" does not match "Staff".
  const Case cases[] = {
      {"identical", key("https", "intranet.example.com", 443, "Staff"), true},
      {"host and protocol in capitals", key("HTTPS", "Intranet.EXAMPLE.com", 443, "Staff"), true},
      {"realm case differs", key("https", "intranet.example.com", 443, "staff"), false},
      {"port differs", key("https", "intranet.example.com", 8443, "Staff"), false},
      {"method differs", key("https", "intranet.example.com", 443, "Staff", digest), false},
      {"protocol differs", key("http", "intranet.example.com", 443, "Staff"), false},
      {"no protocol", key(std::nullopt, "intranet.example.com", 443, "Staff"), false},
      {"no realm", key("https", "intranet.example.com", 443, std::nullopt), false},
      {"empty realm", key("https", "intranet.example.com", 443, ""), false},
  };
  HTTPAuthCredentialStore store;
  // Only base is stored, so a lookup succeeds exactly when the other key counts as the same.
  // Testing both equality and lookup shows that the store's own search follows the key's equality.
  store.store("alice", "s3cret", base);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.other == base, c.same);
    EXPECT_EQ(store.credential(c.other).has_value(), c.same);
  }
  // An absent realm and an empty one are two protection spaces of their own.
  store.store("nobody", "1", key("https", "intranet.example.com", 443, std::nullopt));
  // Three credentials now differ in realm alone: "Staff", none and empty. If two of these keys
  // fell together, the later store would replace the earlier user.
  store.store("empty", "2", key("https", "intranet.example.com", 443, ""));
  EXPECT_EQ(store.credential(key("https", "intranet.example.com", 443, std::nullopt))->user, "nobody");
  EXPECT_EQ(store.credential(key("https", "intranet.example.com", 443, ""))->user, "empty");
  EXPECT_EQ(store.credential(base)->user, "alice");
}

TEST(HTTPAuthCredentialStore, StoreReplacesAndRemoveForgets) {
  HTTPAuthCredentialStore store;
  const Key space = key("http", "printer.example", 80, "Admin", digest);
  EXPECT_FALSE(store.credential(space));
  // store hands back the credential it filed, and that credential lasts for the session without
  // the caller asking for it.
  const auto first = store.store("admin", "one", space);
  EXPECT_EQ(first, (HTTPAuthCredentialStore::Credential{"admin", "one"}));
  EXPECT_EQ(first.persistence, HTTPAuthCredentialStore::Credential::Persistence::forSession);
  store.store("admin", "two", space);
  EXPECT_EQ(store.credential(space)->password, "two");
  store.removeCredential(space);
  EXPECT_FALSE(store.credential(space));
  store.removeCredential(space);  // Nothing to forget is fine.

  // Two unrelated spaces are filled, so removeAll has to clear more than the one used last.
  store.store("a", "1", space);
  store.store("b", "2", key("https", "other.example", 443, std::nullopt));
  store.removeAll();
  EXPECT_FALSE(store.credential(space));
  EXPECT_FALSE(store.credential(key("https", "other.example", 443, std::nullopt)));
}

TEST(HTTPAuthCredentialStore, OnlyBasicAndDigestArePromptable) {
  EXPECT_TRUE(HTTPAuthCredentialStore::isPromptableMethod(basic));
  EXPECT_TRUE(HTTPAuthCredentialStore::isPromptableMethod(digest));
  // Method names are compared with their exact case, unlike the protocol and host of a key:
  // "httpbasic" is refused.
  for (const auto method : {HTTPAuthCredentialStore::ntlmMethod, HTTPAuthCredentialStore::negotiateMethod,
                            HTTPAuthCredentialStore::clientCertificateMethod,
                            HTTPAuthCredentialStore::serverTrustMethod, std::string_view("httpbasic"),
                            std::string_view("")}) {
    EXPECT_FALSE(HTTPAuthCredentialStore::isPromptableMethod(method)) << method;
  }
}

TEST(HTTPAuthCredentialStore, TheSharedStoreIsOneObjectAndSafeFromManyThreads) {
  HTTPAuthCredentialStore& shared = HTTPAuthCredentialStore::shared();
  EXPECT_EQ(&shared, &HTTPAuthCredentialStore::shared());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it while earlier threads are
    // still running; the store is captured by reference so that all four work on the same object.
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 500; ++i) {
        // The hosts run from host0 to host19 in every thread, so stores, reads and removals keep
        // meeting on the same 20 keys.
        const Key space = key("https", "host" + std::to_string(i % 20) + ".example", 443, "R");
        shared.store("user" + std::to_string(t), "pw", space);
        (void)shared.credential(space);
        if (i % 7 == 0) shared.removeCredential(space);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Which entries remain after the joins depends on how the threads interleaved, so nothing is
  // checked before this call. It also leaves the shared store empty for other tests in the same
  // process.
  shared.removeAll();
  EXPECT_FALSE(shared.credential(key("https", "host1.example", 443, "R")));
}

}  // namespace
}  // namespace kvn
