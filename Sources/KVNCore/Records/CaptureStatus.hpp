#pragma once

#include "KVNCore/Records/OpenStringEnumeration.hpp"

namespace kvn {

struct CaptureStatusCases {
  enum class Case { unknown, pending, succeeded, failed };
  static constexpr std::array<std::pair<Case, std::string_view>, 3> namedCases{{
      {Case::pending, "pending"},
      {Case::succeeded, "succeeded"},
      {Case::failed, "failed"},
  }};
};

// The state of a capture: of a generation, of an item's capture summary and of a capture attempt.
// Open: a stored text this version does not know is kept and written back exactly.
class CaptureStatus : public OpenStringEnumeration<CaptureStatus, CaptureStatusCases> {
 public:
  using OpenStringEnumeration::OpenStringEnumeration;

  static const CaptureStatus pending;
  static const CaptureStatus succeeded;
  static const CaptureStatus failed;
};

inline constexpr CaptureStatus CaptureStatus::pending{Case::pending};
inline constexpr CaptureStatus CaptureStatus::succeeded{Case::succeeded};
inline constexpr CaptureStatus CaptureStatus::failed{Case::failed};

}  // namespace kvn
