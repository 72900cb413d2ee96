#pragma once

#include <stdexcept>
#include <string>

namespace kvn {

// The error of the URL-driven capture entry, thrown before anything starts.
class CaptureInputError : public std::runtime_error {
 public:
  enum class Case { invalidURL, unsupportedScheme, blockedHost, captureInProgress };

  // `payload`: the trimmed input, the scheme ("なし" when there is none) or the host; empty for
  // captureInProgress.
  CaptureInputError(Case value, std::string payload = {});

  Case caseValue() const { return case_; }
  const std::string& payload() const { return payload_; }

  // The text shown to the user, in the display language, with the payload appended.
  std::string description() const;

 private:
  Case case_;
  std::string payload_;
};

}  // namespace kvn
