#pragma once

#include <cstdint>

#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNCaptureKit/Fetch/GuardedDownloadResult.hpp"
#include "KVNPlatform/HTTP/HTTPClient.hpp"
#include "KVNPlatform/HTTP/HTTPRequest.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

// The one loader of every download the application starts on its own (a page's Open Graph
// image and favicon, robots.txt and sitemaps). One call is one HTTP GET without cookies, cache
// or credentials; every redirect target and the URL of every response is re-checked against
// `MetaResourceDownloader::isAllowedResourceURL`, every connection's address against the
// connection policy, and the body against a byte cap. The URL of the first request is the
// caller's to check, with the same rule, before calling.
namespace GuardedResourceLoader {

// The transfer rules for one download: the time-outs in seconds (the request time-out bounds
// the wait for a connection and between two arrivals of data, the resource time-out the whole
// transfer), at most `HTTPClient::Configuration::maximumRedirects` redirects, and the
// connection policy's address check and pinned names.
HTTPClient::Configuration makeConfiguration(double requestTimeout, double resourceTimeout,
                                            const GuardedConnectionPolicy& connectionPolicy);

// Downloads `request` with a body cap of `maxBytes`. Never throws; every outcome is a result
// (a negative cap gives `responseTooLarge` at once, without a request). The HTTP status is not
// judged. Cancelling the awaiting task ends the transfer with the cancellation error. The
// connection policy is a test seam: the default refuses every address the automatic-resource
// rule refuses.
Task<GuardedDownloadResult> load(HTTPRequest request, std::int64_t maxBytes, double requestTimeout,
                                 double resourceTimeout,
                                 GuardedConnectionPolicy connectionPolicy = {});

}  // namespace GuardedResourceLoader

}  // namespace kvn
