/*
 * Owns one ephemeral network session and gives it its proxy in the constructor, before a caller
 * can obtain it.
 */
#include "KVNPlatform/WebKit/WebKitEphemeralSession.hpp"

#include <webkit/webkit.h>

#include "KVNPlatform/WebKit/WebKitNetworkProxy.hpp"

namespace kvn {

WebKitEphemeralSession::WebKitEphemeralSession(const std::string& proxyURI)
    : session_(webkit_network_session_new_ephemeral()) {
  route(proxyURI);
}

WebKitEphemeralSession::~WebKitEphemeralSession() { g_object_unref(session_); }

void WebKitEphemeralSession::route(const std::string& proxyURI) {
  if (proxyURI == proxyURI_) return;
  WebKitNetworkProxy::route(session_, proxyURI);
  // Recorded only after routing, so that a throw leaves the old address and a retry is not
  // skipped.
  proxyURI_ = proxyURI;
}

}  // namespace kvn
