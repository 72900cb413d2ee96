/*
 * Defines the closed set of lint rule identifiers, each tied to a text. The cases struct supplies
 * the enumeration and its table of names to the base template, and the class adds one constant per
 * case, so callers write the rule as a value of the class instead of a bare enumerator. A new rule
 * needs an enumerator, a table entry, a declaration and a definition.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"

namespace kvn {

struct SNSLintRuleIDCases {
  enum class Case {
    missingOGTitle,
    missingOGDescription,
    missingOGImage,
    unsavedOGImage,
    smallOGImage,
    longOGDescription,
    longDescription,
    missingTwitterCard,
    unknownTwitterCard,
  };
  // The size is written out and must grow with the table: an extra pair does not compile, while a
  // size raised without a pair leaves a last entry holding the first case and no text.
  static constexpr std::array<std::pair<Case, std::string_view>, 9> namedCases{{
      {Case::missingOGTitle, "missingOGTitle"},
      {Case::missingOGDescription, "missingOGDescription"},
      {Case::missingOGImage, "missingOGImage"},
      {Case::unsavedOGImage, "unsavedOGImage"},
      {Case::smallOGImage, "smallOGImage"},
      {Case::longOGDescription, "longOGDescription"},
      {Case::longDescription, "longDescription"},
      {Case::missingTwitterCard, "missingTwitterCard"},
      {Case::unknownTwitterCard, "unknownTwitterCard"},
  }};
};

// The rule behind a lint finding of the sharing metadata.
class SNSLintRuleID : public ClosedStringEnumeration<SNSLintRuleID, SNSLintRuleIDCases> {
 public:
  using ClosedStringEnumeration::ClosedStringEnumeration;

  // Only declared here, since the class is still incomplete inside its own body and cannot yet
  // hold constants of its own type.
  static const SNSLintRuleID missingOGTitle;
  static const SNSLintRuleID missingOGDescription;
  static const SNSLintRuleID missingOGImage;
  static const SNSLintRuleID unsavedOGImage;
  static const SNSLintRuleID smallOGImage;
  static const SNSLintRuleID longOGDescription;
  static const SNSLintRuleID longDescription;
  static const SNSLintRuleID missingTwitterCard;
  static const SNSLintRuleID unknownTwitterCard;
};

// Being inline, these definitions may be included in many source files and still name one object
// each.
inline constexpr SNSLintRuleID SNSLintRuleID::missingOGTitle{Case::missingOGTitle};
inline constexpr SNSLintRuleID SNSLintRuleID::missingOGDescription{Case::missingOGDescription};
inline constexpr SNSLintRuleID SNSLintRuleID::missingOGImage{Case::missingOGImage};
inline constexpr SNSLintRuleID SNSLintRuleID::unsavedOGImage{Case::unsavedOGImage};
inline constexpr SNSLintRuleID SNSLintRuleID::smallOGImage{Case::smallOGImage};
inline constexpr SNSLintRuleID SNSLintRuleID::longOGDescription{Case::longOGDescription};
inline constexpr SNSLintRuleID SNSLintRuleID::longDescription{Case::longDescription};
inline constexpr SNSLintRuleID SNSLintRuleID::missingTwitterCard{Case::missingTwitterCard};
inline constexpr SNSLintRuleID SNSLintRuleID::unknownTwitterCard{Case::unknownTwitterCard};

}  // namespace kvn
