/*
 * Converts an appearance to and from its stored text. The switch in `rawValue` is the one place
 * that spells the texts, and parsing searches `allCases` for a match, so a new case has to be
 * added to both or it cannot be read back.
 */
#include "KVNCore/CapturePageAppearance.hpp"

namespace kvn {

std::optional<CapturePageAppearance> CapturePageAppearance::fromRawValue(
    std::string_view rawValue) {
  for (CapturePageAppearance appearance : allCases) {
    if (appearance.rawValue() == rawValue) return appearance;
  }
  return std::nullopt;
}

std::string_view CapturePageAppearance::rawValue() const {
  switch (case_) {
    case Case::system:
      return "system";
    case Case::light:
      return "light";
    case Case::dark:
      return "dark";
  }
  // Reached only when `case_` holds a value outside the enumerators, such as one made by a cast.
  return "system";
}

JSON CapturePageAppearance::toJSON() const { return JSON(std::string(rawValue())); }

CapturePageAppearance CapturePageAppearance::fromJSON(const JSON& value,
                                                      const std::string& codingPath) {
  const std::string text = KVNJSON::decodeString(value, codingPath);
  if (auto appearance = fromRawValue(text)) return *appearance;
  throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath,
                      "unknown page appearance: " + text);
}

}  // namespace kvn
