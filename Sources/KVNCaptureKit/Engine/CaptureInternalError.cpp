/*
 * Turns a capture error case into two things: the text handed to std::runtime_error and the
 * FailureReason of the attempt. The static overload takes an arbitrary exception and finds its
 * reason by rethrowing it and catching it by type.
 */
#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"

namespace kvn {

namespace {

const char* caseText(CaptureInternalError::Case value) {
  switch (value) {
    case CaptureInternalError::Case::timeout: return "timeout";
    case CaptureInternalError::Case::httpError: return "http-error";
    case CaptureInternalError::Case::renderError: return "render-error";
    case CaptureInternalError::Case::memoryLimit: return "memory-limit";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "render-error";
}

}  // namespace

CaptureInternalError::CaptureInternalError(Case value)
    : std::runtime_error(caseText(value)), case_(value) {}

FailureReason CaptureInternalError::failureReason() const {
  switch (case_) {
    case Case::timeout: return FailureReason::timeout;
    case Case::httpError: return FailureReason::httpError;
    case Case::renderError:
    case Case::memoryLimit: return FailureReason::renderError;
  }
  return FailureReason::renderError;
}

FailureReason CaptureInternalError::failureReason(const std::exception_ptr& error) {
  // std::rethrow_exception must not be given a null pointer, so an absent error is answered first.
  if (!error) return FailureReason::renderError;
  try {
    std::rethrow_exception(error);
  } catch (const CaptureInternalError& captureError) {
    return captureError.failureReason();
  } catch (...) {
    return FailureReason::renderError;
  }
}

}  // namespace kvn
