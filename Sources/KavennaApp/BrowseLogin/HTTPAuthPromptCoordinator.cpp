#include "KavennaApp/BrowseLogin/HTTPAuthPromptCoordinator.hpp"

#include <utility>

#include "KVNCore/Text/ASCIICase.hpp"
#include "KavennaApp/BrowseLogin/HTTPAuthLoginDialog.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

HTTPAuthPromptCoordinator& HTTPAuthPromptCoordinator::shared() {
  // Never destroyed: at exit its waiting challenges belong to web views that are already gone.
  static auto* coordinator = new HTTPAuthPromptCoordinator(HTTPAuthLoginDialog::promptHandler());
  return *coordinator;
}

HTTPAuthPromptCoordinator::HTTPAuthPromptCoordinator(PromptHandler promptHandler,
                                                     HTTPAuthCredentialStore& store)
    : promptHandler_(std::move(promptHandler)), store_(store) {}

HTTPAuthPromptCoordinator::~HTTPAuthPromptCoordinator() {
  self_.reset();
  // Every completion is called once: challenges still waiting are cancelled.
  auto pending = std::move(pending_);
  for (auto& [key, entry] : pending) {
    for (auto& completion : entry.completions) {
      completion(Disposition::cancelAuthenticationChallenge, std::nullopt);
    }
  }
}

HTTPAuthPromptCoordinator::Key HTTPAuthPromptCoordinator::key(const Challenge& challenge) {
  return Key(challenge.protocolName, challenge.host, challenge.port, challenge.realm,
             challenge.authenticationMethod);
}

void HTTPAuthPromptCoordinator::resolve(const Challenge& challenge, Completion completion) {
  const Key key = HTTPAuthPromptCoordinator::key(challenge);
  FailureCount& failures = failures_[key];
  if (challenge.previousFailureCount <= 0) {
    // A first challenge: earlier failures of the space no longer run on, unless a dialog for
    // the space is still waiting (another pane's retry brought it).
    if (!pending_.contains(key)) failures = {};
    if (const auto cached = store_.credential(key)) {
      handOut(key, *cached, completion);
      return;
    }
    if (typedCredential_ && challenge.protocolName &&
        asciiLowercased(*challenge.protocolName) == typedCredential_->protocolName &&
        asciiLowercased(challenge.host) == typedCredential_->host &&
        challenge.port == typedCredential_->port) {
      const TypedCredential typed = std::move(*typedCredential_);
      typedCredential_.reset();
      const Credential credential = store_.store(typed.user, typed.password, key);
      handOut(key, credential, completion);
      return;
    }
  } else {
    // The credential just tried has failed.
    store_.removeCredential(key);
    if (failures.answerOutstanding) {
      ++failures.count;
      failures.answerOutstanding = false;
    }
    if (failures.count >= maximumFailures) {
      completion(Disposition::cancelAuthenticationChallenge, std::nullopt);
      return;
    }
  }
  if (const auto found = pending_.find(key); found != pending_.end()) {
    found->second.completions.push_back(std::move(completion));
    return;
  }
  const bool plainHTTP =
      challenge.protocolName && asciiLowercased(*challenge.protocolName) == "http";
  PendingPrompt entry{
      .request = PromptRequest{.host = challenge.host,
                               .realm = challenge.realm,
                               .isRetry = challenge.previousFailureCount >= 1,
                               .isPlainHTTP = plainHTTP},
      .completions = {},
  };
  entry.completions.push_back(std::move(completion));
  pending_.emplace(key, std::move(entry));
  promptQueue_.push_back(key);
  scheduleNextPromptIfNeeded();
}

void HTTPAuthPromptCoordinator::rememberTypedCredential(std::string_view pageURL,
                                                        std::string user,
                                                        std::string password) {
  typedCredential_.reset();
  const auto page = URLComponents::parse(pageURL);
  if (!page) return;
  const auto host = page->resolvedHost();
  if (!host || host->empty()) return;
  const std::string scheme = page->lowercasedScheme();
  const int defaultPort = scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
  const int port = page->port >= 0 ? page->port : defaultPort;
  if (port < 0) return;
  typedCredential_ = TypedCredential{.protocolName = scheme,
                                     .host = asciiLowercased(*host),
                                     .port = port,
                                     .user = std::move(user),
                                     .password = std::move(password)};
}

void HTTPAuthPromptCoordinator::scheduleNextPromptIfNeeded() {
  if (isPresentingPrompt_ || promptDispatchScheduled_ || promptQueue_.empty()) return;
  promptDispatchScheduled_ = true;
  std::weak_ptr<HTTPAuthPromptCoordinator*> weak = self_;
  postToMainContext([weak] {
    if (const auto self = weak.lock()) (*self)->presentNextPrompt();
  });
}

void HTTPAuthPromptCoordinator::presentNextPrompt() {
  promptDispatchScheduled_ = false;
  if (isPresentingPrompt_) return;
  std::optional<Key> next;
  while (!promptQueue_.empty()) {
    Key key = std::move(promptQueue_.front());
    promptQueue_.pop_front();
    if (pending_.contains(key)) {
      next = std::move(key);
      break;
    }
  }
  if (!next) return;
  isPresentingPrompt_ = true;
  if (!promptHandler_) {
    finishPrompt(*next, std::nullopt);
    return;
  }
  const PromptRequest request = pending_.at(*next).request;
  std::weak_ptr<HTTPAuthPromptCoordinator*> weak = self_;
  auto answered = std::make_shared<bool>(false);
  promptHandler_(request, [weak, key = *next, answered](PromptResult result) {
    if (*answered) return;
    *answered = true;
    if (const auto self = weak.lock()) (*self)->finishPrompt(key, std::move(result));
  });
}

void HTTPAuthPromptCoordinator::finishPrompt(const Key& key, PromptResult result) {
  std::vector<Completion> completions;
  if (const auto found = pending_.find(key); found != pending_.end()) {
    completions = std::move(found->second.completions);
    pending_.erase(found);
  }
  isPresentingPrompt_ = false;
  complete(std::move(completions), key, result);
  scheduleNextPromptIfNeeded();
}

void HTTPAuthPromptCoordinator::complete(std::vector<Completion> completions, const Key& key,
                                         const PromptResult& result) {
  if (!result) {
    for (auto& completion : completions) {
      completion(Disposition::cancelAuthenticationChallenge, std::nullopt);
    }
    return;
  }
  // An empty user name or password is kept and tried all the same.
  const Credential credential = store_.store(result->user, result->password, key);
  for (auto& completion : completions) handOut(key, credential, completion);
}

void HTTPAuthPromptCoordinator::handOut(const Key& key, const Credential& credential,
                                        Completion& completion) {
  failures_[key].answerOutstanding = true;
  completion(Disposition::useCredential, credential);
}

}  // namespace kvn
