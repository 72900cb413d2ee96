/*
 * Maps each status to its raw text and back; both directions must use the same two spellings,
 * compared exactly.
 */
#include "KVNCore/UpdateStatus.hpp"

namespace kvn {

std::optional<UpdateStatus> UpdateStatus::fromRawValue(std::string_view rawValue) {
  if (rawValue == "unchanged") return unchanged;
  if (rawValue == "changed") return changed;
  return std::nullopt;
}

std::string_view UpdateStatus::rawValue() const {
  return case_ == Case::changed ? "changed" : "unchanged";
}

}  // namespace kvn
