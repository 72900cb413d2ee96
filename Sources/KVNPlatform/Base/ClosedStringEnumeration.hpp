#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace kvn {

namespace ClosedStringEnumerationTable {

// Whether the table lists the cases in declaration order from the first, so that a case's
// position in the table is its enumerator's value, each with its own non-empty raw text, so that
// every raw text reads back as the case it was written from.
template <typename Cases>
constexpr bool listsCasesInOrder() {
  const auto& table = Cases::namedCases;
  for (std::size_t position = 0; position < table.size(); ++position) {
    const auto& [named, text] = table[position];
    if (static_cast<std::size_t>(named) != position || text.empty()) return false;
    for (std::size_t earlier = 0; earlier < position; ++earlier) {
      if (table[earlier].second == text) return false;
    }
  }
  return true;
}

// Every value of the enumeration `Derived`, in the order of its table.
template <typename Derived, typename Cases, std::size_t... position>
constexpr std::array<Derived, sizeof...(position)> valuesInOrder(
    std::index_sequence<position...>) {
  return {Derived(Cases::namedCases[position].first)...};
}

template <typename Derived, typename Cases>
inline constexpr std::array<Derived, Cases::namedCases.size()> allValues =
    valuesInOrder<Derived, Cases>(std::make_index_sequence<Cases::namedCases.size()>{});

}  // namespace ClosedStringEnumerationTable

// A stored string enumeration that knows all of its values. A value is one of the cases of
// `Cases::Case`; a text that names no case is no value at all, so the caller decides what an
// unknown text means (a default, an error) where it reads one.
//
// `Cases` provides `enum class Case { ... }` and `namedCases`, an array of (case, raw text)
// pairs that must list every case, in declaration order; the order and distinct texts are checked
// when the enumeration is compiled. `Derived` is the enumeration itself; it inherits the
// constructor and declares one static constant per case.
template <typename Derived, typename Cases>
class ClosedStringEnumeration {
 public:
  using Case = typename Cases::Case;

  static_assert(ClosedStringEnumerationTable::listsCasesInOrder<Cases>(),
                "namedCases must list the cases in declaration order, each with its own raw text");

  // Every value, in declaration order. A reference, because an array of `Derived` can only be
  // built once `Derived` is complete, which it is not while this base is instantiated.
  static constexpr const std::array<Derived, Cases::namedCases.size()>& allCases =
      ClosedStringEnumerationTable::allValues<Derived, Cases>;

  constexpr ClosedStringEnumeration(Case value) : case_(value) {}

  // The value whose raw text is exactly `rawValue` (case-sensitive, no trimming); none for any
  // other text.
  static constexpr std::optional<Derived> fromRawValue(std::string_view rawValue) {
    for (const auto& [named, text] : Cases::namedCases) {
      if (text == rawValue) return Derived(named);
    }
    return std::nullopt;
  }

  constexpr Case caseValue() const { return case_; }

  // The raw text of the case, as stored; empty for a value outside the cases (a `Case` cast
  // from a number the enumeration does not name), which is never read past the table.
  constexpr std::string_view rawValue() const {
    const auto position = static_cast<std::size_t>(case_);
    return position < Cases::namedCases.size() ? Cases::namedCases[position].second
                                               : std::string_view();
  }

  constexpr bool operator==(const ClosedStringEnumeration&) const = default;

 private:
  Case case_;
};

}  // namespace kvn
