#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"

namespace kvn {

struct SNSLintSeverityCases {
  enum class Case { error, warning, info };
  static constexpr std::array<std::pair<Case, std::string_view>, 3> namedCases{{
      {Case::error, "error"},
      {Case::warning, "warning"},
      {Case::info, "info"},
  }};
};

// How much a lint finding of the sharing metadata matters: an error breaks the card (no image),
// a warning makes it worse than it could be, an info only explains what the services do.
class SNSLintSeverity : public ClosedStringEnumeration<SNSLintSeverity, SNSLintSeverityCases> {
 public:
  using ClosedStringEnumeration::ClosedStringEnumeration;

  static const SNSLintSeverity error;
  static const SNSLintSeverity warning;
  static const SNSLintSeverity info;
};

inline constexpr SNSLintSeverity SNSLintSeverity::error{Case::error};
inline constexpr SNSLintSeverity SNSLintSeverity::warning{Case::warning};
inline constexpr SNSLintSeverity SNSLintSeverity::info{Case::info};

}  // namespace kvn
