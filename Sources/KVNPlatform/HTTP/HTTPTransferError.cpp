/*
 * Builds the transfer error and gives each case a fixed text, kept apart from the URL and the
 * library's detail.
 */
#include "KVNPlatform/HTTP/HTTPTransferError.hpp"

#include <utility>

namespace kvn {

namespace {

const char* caseDescription(HTTPTransferError::Case value) {
  switch (value) {
    case HTTPTransferError::Case::cancelled: return "cancelled";
    case HTTPTransferError::Case::timedOut: return "timed out";
    case HTTPTransferError::Case::refusedAddress: return "connection to a refused address";
    case HTTPTransferError::Case::tooManyRedirects: return "too many redirects";
    case HTTPTransferError::Case::unsupportedURL: return "unsupported URL";
    case HTTPTransferError::Case::cannotFindHost: return "host not found";
    case HTTPTransferError::Case::cannotConnect: return "could not connect";
    case HTTPTransferError::Case::network: return "network error";
  }
  // Reached only by a value outside the enumeration.
  return "network error";
}

}  // namespace

// `description_` is computed from `case_`, which works because members are initialized in
// declaration order and `case_` is declared first.
HTTPTransferError::HTTPTransferError(Case value, std::string url, std::string detail)
    : case_(value), url_(std::move(url)), detail_(std::move(detail)), description_(caseDescription(case_)) {}

}  // namespace kvn
