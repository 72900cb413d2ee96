#pragma once

#include <string>

#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"

namespace kvn {

struct CapturePageAppearanceCases {
  enum class Case { system, light, dark };
  static constexpr std::array<std::pair<Case, std::string_view>, 3> namedCases{{
      {Case::system, "system"},
      {Case::light, "light"},
      {Case::dark, "dark"},
  }};
};

// Whether a captured page is rendered in the system's appearance, forced light or forced dark.
// Closed: an unknown text is no value.
class CapturePageAppearance
    : public ClosedStringEnumeration<CapturePageAppearance, CapturePageAppearanceCases> {
 public:
  using ClosedStringEnumeration::ClosedStringEnumeration;

  static const CapturePageAppearance system;
  static const CapturePageAppearance light;
  static const CapturePageAppearance dark;

  // One JSON string holding the raw text; any other text is a data-corruption error.
  JSON toJSON() const;
  static CapturePageAppearance fromJSON(const JSON& value, const std::string& codingPath = "");
};

inline constexpr CapturePageAppearance CapturePageAppearance::system{Case::system};
inline constexpr CapturePageAppearance CapturePageAppearance::light{Case::light};
inline constexpr CapturePageAppearance CapturePageAppearance::dark{Case::dark};

}  // namespace kvn
