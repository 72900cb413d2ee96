#include "KVNPlatform/WebKit/WebKitSignalValues.hpp"

#include <algorithm>
#include <string_view>

#include <webkit/webkit.h>

namespace kvn::WebKitSignalValues {

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return text;
}

std::string authenticationMethod(WebKitAuthenticationScheme scheme) {
  switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC: return "basic";
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST: return "digest";
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM: return "ntlm";
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE: return "negotiate";
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED: return "client-certificate";
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED:
      return "client-certificate-pin";
    case WEBKIT_AUTHENTICATION_SCHEME_SERVER_TRUST_EVALUATION_REQUESTED: return "server-trust";
    default: return "unknown";
  }
}

}  // namespace

std::string userAgent(const char* engineAgent, const std::string& applicationName) {
  std::string base = engineAgent ? engineAgent : "";
  static constexpr std::string_view gecko = "(KHTML, like Gecko)";
  if (const auto at = base.find(gecko); at != std::string::npos) base.resize(at + gecko.size());
  return applicationName.empty() ? base : base + " " + applicationName;
}

WebKitAuthenticationChallenge challenge(WebKitAuthenticationRequest* request) {
  WebKitAuthenticationChallenge challenge;
  if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
    if (const char* protocol = webkit_security_origin_get_protocol(origin)) {
      challenge.protocolName = lowerCase(protocol);
    }
    webkit_security_origin_unref(origin);
  }
  const char* host = webkit_authentication_request_get_host(request);
  challenge.host = lowerCase(host ? host : "");
  challenge.port = webkit_authentication_request_get_port(request);
  const char* realm = webkit_authentication_request_get_realm(request);
  if (realm && *realm) challenge.realm = realm;
  challenge.method = authenticationMethod(webkit_authentication_request_get_scheme(request));
  challenge.previousFailureCount = webkit_authentication_request_is_retry(request) ? 1 : 0;
  challenge.isForProxy = webkit_authentication_request_is_for_proxy(request);
  return challenge;
}

WebKitNavigationRequest navigationRequest(WebKitPolicyDecision* decision, bool opensNewWindow) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
  const char* uri = uriRequest ? webkit_uri_request_get_uri(uriRequest) : nullptr;
  return WebKitNavigationRequest{
      .url = uri ? uri : "",
      .opensNewWindow = opensNewWindow,
      .isRedirect = static_cast<bool>(webkit_navigation_action_is_redirect(action)),
      .isUserGesture = static_cast<bool>(webkit_navigation_action_is_user_gesture(action)),
  };
}

WebKitLoadError loadError(const char* failingURI, const GError* error) {
  WebKitLoadError failure;
  if (failingURI) failure.failingURL = failingURI;
  if (error) {
    failure.domain = g_quark_to_string(error->domain);
    failure.code = error->code;
    failure.message = error->message ? error->message : "";
  }
  return failure;
}

WebKitProcessTermination processTermination(int reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return WebKitProcessTermination::exceededMemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return WebKitProcessTermination::terminatedByAPI;
    default: return WebKitProcessTermination::crashed;
  }
}

void answer(WebKitPolicyDecision* decision, bool allow) {
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

}  // namespace kvn::WebKitSignalValues
