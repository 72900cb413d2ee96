#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "KVNPlatform/HTTP/HTTPRequest.hpp"
#include "KVNPlatform/HTTP/HTTPResponse.hpp"
#include "KVNPlatform/HTTP/HTTPTransferError.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

// HTTP GET over libcurl for downloads the application starts on its own.
//
// One transfer is one blocking run of its own curl handles on the calling thread (or, through
// `transferOffMain`, on a worker thread awaited from the main thread). The client never follows
// a redirect by itself: it hands every redirect to the delegate and follows it only when the
// delegate agrees, up to a hop limit. Before any connection is opened, the numeric address it
// would reach is put to the configuration's address filter, so a host name that resolves (or is
// rebound) to an address the caller refuses is never connected to, on any hop. Only http and
// https are spoken; no proxy, cookie, cache, credential or decompression is used.
class HTTPClient {
 public:
  // Decides whether a connection to `address` may be opened. Called on the transfer's thread.
  using AddressFilter = std::function<bool(const sockaddr& address, socklen_t length)>;

  struct Configuration {
    // Every address is put to it before a connection is opened. An empty filter refuses every
    // address, so a configuration that forgot it reaches nothing.
    AddressFilter allowsAddress;
    // Names pinned to addresses, in libcurl's resolve form "host:port:address". The pinned
    // address still passes through `allowsAddress`.
    std::vector<std::string> pinnedAddresses;
    // The longest wait for a connection and between two arrivals of data.
    std::chrono::milliseconds requestTimeout{60'000};
    // The longest time for the whole transfer, every redirect included.
    std::chrono::milliseconds resourceTimeout{120'000};
    // Redirects followed at most before the transfer fails with `tooManyRedirects`. Page
    // resources and sitemaps sit behind a few redirects at most (http to https, a "www" host, a
    // CDN); ten leaves room for all of them and still ends a redirect loop quickly.
    int maximumRedirects = 10;
  };

  // The caller's side of a transfer. Its calls come one at a time on the transfer's thread.
  class Delegate {
   public:
    virtual ~Delegate() = default;

    // A redirect arrived: `response` is the redirect response, `target` the absolute URL its
    // Location field leads to (the field's text as sent when it does not resolve against the
    // current URL). True follows it with the same header fields; false ends the transfer with
    // `cancelled`. The redirect's own body is never read.
    virtual bool shouldFollowRedirect(const HTTPResponse& response, const std::string& target) = 0;

    // The status line and header fields of the final response arrived (called before any of its
    // body). True reads the body; false ends the transfer with `cancelled`.
    virtual bool didReceiveResponse(const HTTPResponse& response) = 0;

    // One piece of the final response's body, never empty. True reads on; false ends the
    // transfer with `cancelled`.
    virtual bool didReceiveData(std::span<const std::uint8_t> chunk) = 0;
  };

  // Runs one transfer to its end on the calling thread. Returns none when the final response's
  // body was read in full (whatever its status), else the error that ended it. A cancellation of
  // `cancellation` ends the transfer promptly with `cancelled`; when it is cancelled already, no
  // request is made. Never throws.
  static std::optional<HTTPTransferError> transfer(
      const HTTPRequest& request, const Configuration& configuration, Delegate& delegate,
      const std::shared_ptr<CancellationState>& cancellation);

  // The same transfer on a worker thread, awaited from a task on the main thread. The running
  // task's cancellation ends it, and the await always waits for the worker to finish, so the
  // delegate is never called after the await has returned.
  static Task<std::optional<HTTPTransferError>> transferOffMain(HTTPRequest request,
                                                                Configuration configuration,
                                                                std::shared_ptr<Delegate> delegate);
};

}  // namespace kvn
