#pragma once

#include <string>

#include "KVNPlatform/WebKit/WebKitView.hpp"

typedef struct _WebKitAuthenticationRequest WebKitAuthenticationRequest;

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

}  // namespace WebKitSignalValues

}  // namespace kvn
