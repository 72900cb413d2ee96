#pragma once

#include <optional>
#include <string_view>

namespace kvn {

// Whether a page had changed when it was last checked. Closed: unknown texts are no value.
class UpdateStatus {
 public:
  enum class Case { unchanged, changed };

  static const UpdateStatus unchanged;
  static const UpdateStatus changed;

  constexpr UpdateStatus(Case value) : case_(value) {}

  // The status whose raw text is exactly `rawValue`; none for any other text.
  static std::optional<UpdateStatus> fromRawValue(std::string_view rawValue);

  constexpr Case caseValue() const { return case_; }
  // "unchanged" or "changed".
  std::string_view rawValue() const;

  constexpr bool operator==(const UpdateStatus&) const = default;

 private:
  Case case_;
};

inline constexpr UpdateStatus UpdateStatus::unchanged{Case::unchanged};
inline constexpr UpdateStatus UpdateStatus::changed{Case::changed};

}  // namespace kvn
