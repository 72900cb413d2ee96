/*
 * Converts between a quality and its text; parsing compares against the same switch that writes
 * the text, so both directions agree and only exact matches succeed.
 */
#include "KVNCaptureKit/PNGQuantizer.hpp"

namespace kvn {

std::string_view PNGQuantizer::Quality::rawValue() const {
  switch (case_) {
    case Case::high:
      return "high";
    case Case::standard:
      return "standard";
    case Case::eco:
      return "eco";
  }
  return "standard";
}

std::optional<PNGQuantizer::Quality> PNGQuantizer::Quality::fromRawValue(
    std::string_view rawValue) {
  for (Quality candidate : allCases) {
    if (candidate.rawValue() == rawValue) return candidate;
  }
  return std::nullopt;
}

}  // namespace kvn
