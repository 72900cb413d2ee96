#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KVNCore/Capture/HTTPAuthCredentialStore.hpp"

namespace kvn {

// Answers the HTTP Basic and Digest challenges of the browse-and-capture window's panes: from
// the process's in-memory credential cache when it holds a credential for the protection space,
// otherwise by asking the user in a login dialog, one dialog at a time. Challenges for one
// protection space that arrive while it waits or while its dialog is open are answered together
// by that one dialog, in the order they arrived; challenges for other spaces wait their turn in
// arrival order. A dialog never opens inside the call that brought the challenge, only on a
// later turn of the main loop, and the main loop keeps running while it is open.
//
// The web engine tells only whether a challenge is a retry, not how many answers failed, so the
// coordinator counts the failed answers of each protection space itself: a retry that reports
// the failure of a credential the coordinator handed out counts once (the panes that tried the
// same credential count together), and a first challenge of a space without a waiting dialog
// starts the count afresh. At three failures in a row the challenge is cancelled without asking
// again.
//
// Main thread only. Every completion is called exactly once, on the main thread.
class HTTPAuthPromptCoordinator {
 public:
  using Key = HTTPAuthCredentialStore::Key;
  using Credential = HTTPAuthCredentialStore::Credential;

  // One challenge as the coordinator receives it.
  struct Challenge {
    // "http" or "https"; none when unknown. Letter case does not matter.
    std::optional<std::string> protocolName;
    // The host as received; letter case does not matter.
    std::string host;
    std::int64_t port = 0;
    // The realm the server named; none when it named none.
    std::optional<std::string> realm;
    // HTTPAuthCredentialStore::httpBasicMethod or httpDigestMethod.
    std::string authenticationMethod;
    // 0 for a first challenge, 1 or more for a retry after a failed answer.
    int previousFailureCount = 0;
  };

  // What the login dialog is asked with.
  struct PromptRequest {
    // The host as received in the first challenge of the space.
    std::string host;
    std::optional<std::string> realm;
    // The last answer for this space failed.
    bool isRetry = false;
    // The challenge came over plain http (the password would travel unencrypted).
    bool isPlainHTTP = false;
  };

  // The user's answer: a user name and password to log in with.
  struct Login {
    std::string user;
    std::string password;
  };
  // A login, or none when the user cancelled.
  using PromptResult = std::optional<Login>;
  // Takes the user's answer; only the first call counts.
  using PromptAnswer = std::function<void(PromptResult)>;
  // Asks the user; answers through the answer function, at once or later.
  using PromptHandler = std::function<void(const PromptRequest&, PromptAnswer)>;

  enum class Disposition { useCredential, cancelAuthenticationChallenge };
  using Completion = std::function<void(Disposition, std::optional<Credential>)>;

  // Three failed answers in a row for one protection space cancel its next challenge.
  static constexpr int maximumFailures = 3;

  // The coordinator of the process, asking with the login dialog over the application's
  // active window. Made on first use.
  static HTTPAuthPromptCoordinator& shared();

  // `promptHandler` asks the user; none cancels every challenge the cache cannot answer.
  explicit HTTPAuthPromptCoordinator(PromptHandler promptHandler,
                                     HTTPAuthCredentialStore& store = HTTPAuthCredentialStore::shared());
  ~HTTPAuthPromptCoordinator();
  HTTPAuthPromptCoordinator(const HTTPAuthPromptCoordinator&) = delete;
  HTTPAuthPromptCoordinator& operator=(const HTTPAuthPromptCoordinator&) = delete;

  // Answers `challenge` through `completion`, now or later.
  void resolve(const Challenge& challenge, Completion completion);

  // A user name and password the user typed into the URL `pageURL`: the next first challenge
  // (not a retry) of that page's origin that the cache cannot answer takes it, once, and keeps
  // it in the cache like a dialog's answer. Kept in memory only; a newer call replaces it.
  void rememberTypedCredential(std::string_view pageURL, std::string user, std::string password);

  // The key of a challenge: protocol and host lower-cased, realm and method as received.
  static Key key(const Challenge& challenge);

  bool isPresentingPrompt() const { return isPresentingPrompt_; }
  // The protection spaces waiting for an answer, the one whose dialog is open included.
  std::size_t pendingCount() const { return pending_.size(); }

 private:
  struct PendingPrompt {
    PromptRequest request;
    std::vector<Completion> completions;
  };
  // The failed answers of one protection space.
  struct FailureCount {
    int count = 0;
    // A credential was handed out for the space and no retry has reported it failed yet.
    bool answerOutstanding = false;
  };
  struct TypedCredential {
    std::string protocolName;
    std::string host;
    std::int64_t port = 0;
    std::string user;
    std::string password;
  };

  void scheduleNextPromptIfNeeded();
  void presentNextPrompt();
  void finishPrompt(const Key& key, PromptResult result);
  void complete(std::vector<Completion> completions, const Key& key, const PromptResult& result);
  void handOut(const Key& key, const Credential& credential, Completion& completion);

  PromptHandler promptHandler_;
  HTTPAuthCredentialStore& store_;
  std::unordered_map<Key, PendingPrompt, HTTPAuthCredentialStore::KeyHash> pending_;
  std::deque<Key> promptQueue_;
  bool isPresentingPrompt_ = false;
  bool promptDispatchScheduled_ = false;
  std::unordered_map<Key, FailureCount, HTTPAuthCredentialStore::KeyHash> failures_;
  std::optional<TypedCredential> typedCredential_;
  // Scheduled work and dialog answers hold this weakly; it goes with the coordinator.
  std::shared_ptr<HTTPAuthPromptCoordinator*> self_ =
      std::make_shared<HTTPAuthPromptCoordinator*>(this);
};

}  // namespace kvn
