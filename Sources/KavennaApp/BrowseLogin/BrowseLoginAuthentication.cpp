#include "KavennaApp/BrowseLogin/BrowseLoginAuthentication.hpp"

#include <memory>
#include <utility>

namespace kvn::BrowseLoginAuthentication {

HTTPAuthPromptCoordinator::Challenge challenge(const WebKitAuthenticationChallenge& challenge) {
  std::string method = challenge.method;
  if (method == "basic") method = std::string(HTTPAuthCredentialStore::httpBasicMethod);
  if (method == "digest") method = std::string(HTTPAuthCredentialStore::httpDigestMethod);
  return HTTPAuthPromptCoordinator::Challenge{
      .protocolName = challenge.protocolName.empty()
                          ? std::nullopt
                          : std::optional<std::string>(challenge.protocolName),
      .host = challenge.host,
      .port = challenge.port,
      .realm = challenge.realm,
      .authenticationMethod = std::move(method),
      .previousFailureCount = challenge.previousFailureCount,
  };
}

BrowseModel::AuthenticationHandler handler(HTTPAuthPromptCoordinator& coordinator) {
  return [&coordinator](const WebKitAuthenticationChallenge& received,
                        WebKitBrowsePane::AuthenticationAnswer answer) {
    auto completion = [answer = std::move(answer)](
                          HTTPAuthPromptCoordinator::Disposition disposition,
                          std::optional<HTTPAuthCredentialStore::Credential> credential) {
      if (disposition == HTTPAuthPromptCoordinator::Disposition::useCredential && credential) {
        answer(WebKitCredential{.user = credential->user, .password = credential->password});
      } else {
        answer(std::nullopt);
      }
    };
    coordinator.resolve(challenge(received), std::move(completion));
  };
}

std::function<void(const std::string&, const std::string&, const std::string&)>
typedCredentialHandler(HTTPAuthPromptCoordinator& coordinator) {
  return [&coordinator](const std::string& pageURL, const std::string& user,
                        const std::string& password) {
    coordinator.rememberTypedCredential(pageURL, user, password);
  };
}

}  // namespace kvn::BrowseLoginAuthentication
