#pragma once

#include <exception>
#include <string>

namespace kvn {

// Why an HTTP transfer ended without its whole body. The texts are for log lines only; nothing
// here reaches the user.
class HTTPTransferError : public std::exception {
 public:
  enum class Case {
    // The caller's task was cancelled, or the caller's own code refused a step of the transfer.
    cancelled,
    // No data arrived within the request time-out, or the whole transfer took longer than the
    // resource time-out.
    timedOut,
    // Every address the host name led to was refused by the caller's address filter.
    refusedAddress,
    // The redirect chain was longer than the configured number of hops.
    tooManyRedirects,
    // The URL does not parse, or names a scheme other than http and https.
    unsupportedURL,
    // The host name did not resolve.
    cannotFindHost,
    // No connection could be opened to any address of the host.
    cannotConnect,
    // Any other failure of the connection, the TLS handshake or the HTTP exchange.
    network,
  };

  HTTPTransferError(Case value, std::string url, std::string detail = {});

  Case caseValue() const { return case_; }
  // The URL of the hop that failed (for a refused address, the one whose host led there).
  const std::string& url() const { return url_; }
  // The HTTP library's own words, when it gave any. They may name the host, the path and the
  // query of the URL, so they never go into a log line as they are.
  const std::string& detail() const { return detail_; }

  // A short English description of the case alone, safe for log lines.
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  Case case_;
  std::string url_;
  std::string detail_;
  std::string description_;
};

}  // namespace kvn
