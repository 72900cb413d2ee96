#pragma once

#include <stdexcept>

namespace kvn {

// The refusal of a page-script result by CaptureJavaScriptValuePolicy. It carries no text for
// the user: the capture step that ran the script decides what the refusal means.
class CaptureJavaScriptBoundaryError : public std::runtime_error {
 public:
  enum class Case { invalidNumber };

  explicit CaptureJavaScriptBoundaryError(Case value)
      : std::runtime_error("invalidNumber"), case_(value) {}

  Case caseValue() const { return case_; }

 private:
  Case case_;
};

}  // namespace kvn
