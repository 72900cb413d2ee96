#pragma once

#include <functional>
#include <string>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseLogin/HTTPAuthPromptCoordinator.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

// The hooks that let a login coordinator answer the browse model's panes: what fills
// BrowseModel::Configuration::authenticate and rememberTypedCredential. The coordinator must
// outlive the model (the shared one does).
namespace BrowseLoginAuthentication {

// The coordinator's form of a pane's challenge: the engine's method names "basic" and "digest"
// become the credential store's "HTTPBasic" and "HTTPDigest" (any other is passed on as it is).
HTTPAuthPromptCoordinator::Challenge challenge(const WebKitAuthenticationChallenge& challenge);

// Hands every challenge to `coordinator` and answers the pane with its credential, or cancels.
BrowseModel::AuthenticationHandler handler(HTTPAuthPromptCoordinator& coordinator);

// Passes a credential typed into a URL to `coordinator`.
std::function<void(const std::string&, const std::string&, const std::string&)>
typedCredentialHandler(HTTPAuthPromptCoordinator& coordinator);

}  // namespace BrowseLoginAuthentication

}  // namespace kvn
