#pragma once

#include <string>

#include "KVNPlatform/WebKit/WebKitProcessTermination.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

typedef struct _GError GError;
typedef struct _WebKitAuthenticationRequest WebKitAuthenticationRequest;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace kvn {

// The values that the web views of this module (the capture engine's and the browse window's)
// read out of WebKitGTK alike. Main thread only.
namespace WebKitSignalValues {

// The user agent WebKit uses with `applicationName` as its last part: the engine's own agent up
// to the engine's version comment, then the application name, so that the agent does not name
// two browser versions.
std::string userAgent(const char* engineAgent, const std::string& applicationName);

// The challenge of an authentication request: protocol and host in lower case, the realm when
// it is not empty, the scheme as WebKitAuthenticationChallenge names it.
WebKitAuthenticationChallenge challenge(WebKitAuthenticationRequest* request);

// The request of a navigation-action policy decision: its URL (empty when it has none),
// whether it asks for a new window (`opensNewWindow` as the decision's type says) and whether
// it is a redirect and whether the user asked for it.
WebKitNavigationRequest navigationRequest(WebKitPolicyDecision* decision, bool opensNewWindow);

// The failure a "load-failed" signal reports: the failing URI (empty when none) and the error's
// domain, code and message (empty when there is no error).
WebKitLoadError loadError(const char* failingURI, const GError* error);

// The reason a "web-process-terminated" signal gives (a WebKitWebProcessTerminationReason).
WebKitProcessTermination processTermination(int reason);

// Uses the decision when `allow`, else ignores it.
void answer(WebKitPolicyDecision* decision, bool allow);

}  // namespace WebKitSignalValues

}  // namespace kvn
