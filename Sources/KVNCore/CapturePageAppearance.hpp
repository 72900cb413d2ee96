#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "KVNCore/KVNJSON.hpp"

namespace kvn {

// Whether a captured page is rendered in the system's appearance, forced light or forced dark.
// Closed: an unknown text is no value.
class CapturePageAppearance {
 public:
  enum class Case { system, light, dark };

  static const CapturePageAppearance system;
  static const CapturePageAppearance light;
  static const CapturePageAppearance dark;
  static const std::array<CapturePageAppearance, 3> allCases;

  constexpr CapturePageAppearance(Case value) : case_(value) {}

  // The appearance whose raw text is exactly `rawValue`; none for any other text.
  static std::optional<CapturePageAppearance> fromRawValue(std::string_view rawValue);

  constexpr Case caseValue() const { return case_; }
  // "system", "light" or "dark".
  std::string_view rawValue() const;

  constexpr bool operator==(const CapturePageAppearance&) const = default;

  // One JSON string holding the raw text; any other text is a data-corruption error.
  JSON toJSON() const;
  static CapturePageAppearance fromJSON(const JSON& value, const std::string& codingPath = "");

 private:
  Case case_;
};

inline constexpr CapturePageAppearance CapturePageAppearance::system{Case::system};
inline constexpr CapturePageAppearance CapturePageAppearance::light{Case::light};
inline constexpr CapturePageAppearance CapturePageAppearance::dark{Case::dark};
inline constexpr std::array<CapturePageAppearance, 3> CapturePageAppearance::allCases{
    CapturePageAppearance::system, CapturePageAppearance::light, CapturePageAppearance::dark};

}  // namespace kvn
