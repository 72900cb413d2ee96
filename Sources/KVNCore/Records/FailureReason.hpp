#pragma once

#include "KVNCore/Records/OpenStringEnumeration.hpp"

namespace kvn {

struct FailureReasonCases {
  enum class Case { unknown, timeout, httpError, renderError };
  static constexpr std::array<std::pair<Case, std::string_view>, 3> namedCases{{
      {Case::timeout, "timeout"},
      {Case::httpError, "http-error"},
      {Case::renderError, "render-error"},
  }};
};

// Why a capture failed.
// Open: a stored text this version does not know is kept and written back exactly.
class FailureReason : public OpenStringEnumeration<FailureReason, FailureReasonCases> {
 public:
  using OpenStringEnumeration::OpenStringEnumeration;

  static const FailureReason timeout;
  static const FailureReason httpError;
  static const FailureReason renderError;
};

inline constexpr FailureReason FailureReason::timeout{Case::timeout};
inline constexpr FailureReason FailureReason::httpError{Case::httpError};
inline constexpr FailureReason FailureReason::renderError{Case::renderError};

}  // namespace kvn
