#include "KVNPlatform/WebKit/WebKitNetworkProxy.hpp"

#include <webkit/webkit.h>

namespace kvn::WebKitNetworkProxy {

void route(WebKitNetworkSession* session, const std::string& proxyURI) {
  // No host is exempt: an empty list of ignored hosts sends even "localhost" to the proxy.
  const char* const noExemptHosts[] = {nullptr};
  WebKitNetworkProxySettings* settings =
      webkit_network_proxy_settings_new(proxyURI.c_str(), noExemptHosts);
  webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace kvn::WebKitNetworkProxy
