#pragma once

#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"

namespace kvn {

struct UpdateStatusCases {
  enum class Case { unchanged, changed };
  static constexpr std::array<std::pair<Case, std::string_view>, 2> namedCases{{
      {Case::unchanged, "unchanged"},
      {Case::changed, "changed"},
  }};
};

// Whether a page had changed when it was last checked. Closed: unknown texts are no value.
class UpdateStatus : public ClosedStringEnumeration<UpdateStatus, UpdateStatusCases> {
 public:
  using ClosedStringEnumeration::ClosedStringEnumeration;

  static const UpdateStatus unchanged;
  static const UpdateStatus changed;
};

inline constexpr UpdateStatus UpdateStatus::unchanged{Case::unchanged};
inline constexpr UpdateStatus UpdateStatus::changed{Case::changed};

}  // namespace kvn
