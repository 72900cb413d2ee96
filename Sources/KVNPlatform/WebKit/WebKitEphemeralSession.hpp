#pragma once

#include <string>

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace kvn {

// A WebKitGTK network session that keeps nothing on disk: its cookies, caches and logins live
// as long as the object and the web views made in it. Main thread only.
class WebKitEphemeralSession {
 public:
  // A new session whose connections go through the egress proxy at `proxyURI` (see
  // WebKitNetworkProxy), so that it never reaches the network unguarded.
  explicit WebKitEphemeralSession(const std::string& proxyURI);
  ~WebKitEphemeralSession();
  WebKitEphemeralSession(const WebKitEphemeralSession&) = delete;
  WebKitEphemeralSession& operator=(const WebKitEphemeralSession&) = delete;

  // Sends the session's connections from now on through the proxy at `proxyURI`; nothing
  // happens when it is the proxy in use.
  void route(const std::string& proxyURI);
  const std::string& proxyURI() const { return proxyURI_; }

  WebKitNetworkSession* get() const { return session_; }

 private:
  WebKitNetworkSession* session_;
  std::string proxyURI_;
};

}  // namespace kvn
