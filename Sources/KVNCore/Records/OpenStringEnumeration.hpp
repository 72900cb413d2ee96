#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

namespace OpenStringEnumerationText {

// Equality of two kept texts as the stored formats define it: canonically equivalent Unicode
// texts are equal, so a text written in composed form equals the same text in decomposed form.
bool equal(std::string_view lhs, std::string_view rhs);

}  // namespace OpenStringEnumerationText

// A stored string enumeration that keeps values it does not know. A value is either one of the
// named cases of `Cases::Case` or `Case::unknown` with the text exactly as it was read, so that a
// value written by a newer version is written back unchanged.
//
// `Cases` provides `enum class Case { unknown, ... }` and `namedCases`, an array of
// (case, raw text) pairs in declaration order. `Derived` is the enumeration itself.
template <typename Derived, typename Cases>
class OpenStringEnumeration {
 public:
  using Case = typename Cases::Case;

  // A named case; `Case::unknown` gives the unknown value holding the empty text.
  constexpr OpenStringEnumeration(Case value) : case_(value) {}

  // The value for a raw text: the first named case whose raw text is exactly equal (no trimming,
  // case-sensitive), otherwise `unknown` holding the text as given. Never fails.
  explicit OpenStringEnumeration(std::string_view rawValue) : case_(Case::unknown) {
    for (const auto& [named, text] : Cases::namedCases) {
      if (text == rawValue) {
        case_ = named;
        return;
      }
    }
    unknownText_ = std::string(rawValue);
  }

  Case caseValue() const { return case_; }
  bool isUnknown() const { return case_ == Case::unknown; }

  // The raw text of a named case, or the kept text of an unknown value.
  std::string_view rawValue() const {
    if (case_ == Case::unknown) return unknownText_;
    for (const auto& [named, text] : Cases::namedCases) {
      if (named == case_) return text;
    }
    return {};
  }

  // Named cases are equal when they are the same case; an unknown value never equals a named
  // case; two unknown values are equal when their texts are canonically equivalent.
  bool operator==(const OpenStringEnumeration& other) const {
    if (case_ != other.case_) return false;
    if (case_ != Case::unknown) return true;
    return OpenStringEnumerationText::equal(unknownText_, other.unknownText_);
  }

  // One JSON string holding `rawValue`.
  JSON toJSON() const { return JSON(std::string(rawValue())); }

  // Any JSON string is accepted; any other JSON value is a type mismatch at `codingPath`.
  static Derived fromJSON(const JSON& value, const std::string& codingPath = "") {
    return Derived(std::string_view(KVNJSON::decodeString(value, codingPath)));
  }

 private:
  Case case_;
  std::string unknownText_;
};

// The stored text, for log lines and test failure messages.
template <typename Derived, typename Cases>
std::ostream& operator<<(std::ostream& stream, const OpenStringEnumeration<Derived, Cases>& value) {
  return stream << value.rawValue();
}

}  // namespace kvn
