/*
 * Keeps credentials in a hash map from protection space to credential, with one mutex held around
 * each access to the map. Lookups compare text exactly, so they rely on the key's constructor
 * having lower-cased the protocol and host. Callers receive copies, so a credential already handed
 * out outlives its replacement or removal here.
 */
#include "KVNCore/Capture/HTTPAuthCredentialStore.hpp"

#include <algorithm>
#include <utility>

#include "KVNCore/Text/ASCIICase.hpp"

namespace kvn {

namespace {

// The shifted seed makes the result depend on the order of the calls, so swapping the values of
// two fields normally changes the hash.
void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// An absent text hashes apart from every present one, the empty text included.
void combineOptional(std::size_t& seed, const std::optional<std::string>& text) {
  combine(seed, text ? 1 : 0);
  if (text) combine(seed, std::hash<std::string>{}(*text));
}

}  // namespace

// Inside the parentheses the names mean the parameters, not the members. "HTTPS" and "Example.COM"
// become "https" and "example.com", while a realm "Admin" stays distinct from "admin".
HTTPAuthCredentialStore::Key::Key(std::optional<std::string> protocolName, std::string host,
                                  std::int64_t port, std::optional<std::string> realm,
                                  std::string authenticationMethod)
    : protocolName(protocolName ? std::optional(asciiLowercased(std::move(*protocolName))) : std::nullopt),
      host(asciiLowercased(std::move(host))),
      port(port),
      realm(std::move(realm)),
      authenticationMethod(std::move(authenticationMethod)) {}

// Must draw on nothing that the key's equality ignores: equal keys have to hash alike, or the map
// would miss stored entries.
std::size_t HTTPAuthCredentialStore::KeyHash::operator()(const Key& key) const {
  std::size_t seed = 0;
  combineOptional(seed, key.protocolName);
  combine(seed, std::hash<std::string>{}(key.host));
  combine(seed, std::hash<std::int64_t>{}(key.port));
  combineOptional(seed, key.realm);
  combine(seed, std::hash<std::string>{}(key.authenticationMethod));
  return seed;
}

HTTPAuthCredentialStore& HTTPAuthCredentialStore::shared() {
  static HTTPAuthCredentialStore store;
  return store;
}

bool HTTPAuthCredentialStore::isPromptableMethod(std::string_view authenticationMethod) {
  return authenticationMethod == httpBasicMethod || authenticationMethod == httpDigestMethod;
}

std::optional<HTTPAuthCredentialStore::Credential> HTTPAuthCredentialStore::credential(
    const Key& key) const {
  std::lock_guard guard(lock_);
  const auto found = credentials_.find(key);
  if (found == credentials_.end()) return std::nullopt;
  // The copy is made before the guard releases the lock, so another thread cannot replace the
  // entry halfway through.
  return found->second;
}

HTTPAuthCredentialStore::Credential HTTPAuthCredentialStore::store(std::string user,
                                                                   std::string password,
                                                                   const Key& key) {
  Credential created{std::move(user), std::move(password), Credential::Persistence::forSession};
  std::lock_guard guard(lock_);
  credentials_.insert_or_assign(key, created);
  return created;
}

void HTTPAuthCredentialStore::removeCredential(const Key& key) {
  std::lock_guard guard(lock_);
  credentials_.erase(key);
}

void HTTPAuthCredentialStore::removeAll() {
  // Declared outside the locked block so that the old entries are destroyed after the lock is
  // released; other threads wait only for the swap.
  std::unordered_map<Key, Credential, KeyHash> emptied;
  {
    std::lock_guard guard(lock_);
    credentials_.swap(emptied);
  }
}

}  // namespace kvn
