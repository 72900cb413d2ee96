#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kvn {

// The HTTP Basic and Digest credentials the user gave during this run of the application, so
// that the capture web views and the browse-and-capture window do not ask twice for the same
// protection space. One shared store per process, in memory only: nothing is written to disk
// or to a keyring, the store is empty at every start and is lost at quit. Neither the store
// nor its credentials are ever written to a log. Safe from any thread.
class HTTPAuthCredentialStore {
 public:
  // The names of the authentication methods of a challenge, as the web-view adapter reports
  // them. Only Basic and Digest are asked of the user and kept here.
  static constexpr std::string_view httpBasicMethod = "HTTPBasic";
  static constexpr std::string_view httpDigestMethod = "HTTPDigest";
  static constexpr std::string_view ntlmMethod = "NTLM";
  static constexpr std::string_view negotiateMethod = "Negotiate";
  static constexpr std::string_view clientCertificateMethod = "ClientCertificate";
  static constexpr std::string_view serverTrustMethod = "ServerTrust";

  // A protection space. Equal when all five fields are equal; an absent protocol or realm
  // differs from every present one, the empty text included.
  struct Key {
    // The protocol of the challenge ("http", "https"), lower-cased when present.
    std::optional<std::string> protocolName;
    // The host, lower-cased.
    std::string host;
    std::int64_t port = 0;
    // The realm, letter case kept.
    std::optional<std::string> realm;
    // One of the method names above, letter case kept.
    std::string authenticationMethod;

    Key() = default;
    // The memberwise creation lower-cases `protocolName` and `host` (ASCII); code that fills a
    // key field by field lower-cases them itself.
    Key(std::optional<std::string> protocolName, std::string host, std::int64_t port,
        std::optional<std::string> realm, std::string authenticationMethod);

    bool operator==(const Key&) const = default;
  };

  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  // A user name and password for one protection space, valid for this run of the process only.
  struct Credential {
    enum class Persistence { forSession = 1 };

    std::string user;
    std::string password;
    Persistence persistence = Persistence::forSession;

    bool operator==(const Credential&) const = default;
  };

  // The one store of the process, created on first use.
  static HTTPAuthCredentialStore& shared();

  // True for the HTTP Basic and HTTP Digest method names only.
  static bool isPromptableMethod(std::string_view authenticationMethod);

  std::optional<Credential> credential(const Key& key) const;
  // Stores a new credential for `key`, replacing any earlier one, and returns it.
  Credential store(std::string user, std::string password, const Key& key);
  void removeCredential(const Key& key);
  void removeAll();

 private:
  mutable std::mutex lock_;
  std::unordered_map<Key, Credential, KeyHash> credentials_;
};

}  // namespace kvn
