#pragma once

#include <string>

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace kvn {

// Sends the connections of a WebKitGTK network session through a proxy of our own.
namespace WebKitNetworkProxy {

// Every connection the session starts from now on, for every scheme (http, https, ws, wss) and
// every host, loopback and local names included, goes through the SOCKS5 proxy at `proxyURI`
// ("socks5://USER:PASSWORD@127.0.0.1:PORT"). GIO hands a SOCKS5 proxy the host name, so names
// are resolved by the proxy, not by the web engine. Main thread only.
void route(WebKitNetworkSession* session, const std::string& proxyURI);

}  // namespace WebKitNetworkProxy

}  // namespace kvn
