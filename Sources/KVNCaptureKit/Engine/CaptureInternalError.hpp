#pragma once

#include <exception>
#include <stdexcept>

#include "KVNCore/Records/FailureReason.hpp"

namespace kvn {

// The error that the capture steps throw. A capture that ends with one of them yields a failed
// attempt with the matching failure reason; any other error yields "render-error".
class CaptureInternalError : public std::runtime_error {
 public:
  // `memoryLimit`: the page's web process, or the network process that loads for it, went past
  // its memory limit and was ended. The stored failure reasons have no word for it: its failure
  // reason is "render-error".
  enum class Case { timeout, httpError, renderError, memoryLimit };

  explicit CaptureInternalError(Case value);

  Case caseValue() const { return case_; }

  // The failure reason of this error: "timeout", "http-error" or "render-error" (also for
  // `memoryLimit`).
  FailureReason failureReason() const;

  // The failure reason of any error that ended a capture: that of a CaptureInternalError,
  // "render-error" for every other error (cancellation included).
  static FailureReason failureReason(const std::exception_ptr& error);

 private:
  Case case_;
};

}  // namespace kvn
