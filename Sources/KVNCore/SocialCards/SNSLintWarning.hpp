#pragma once

#include <string>

#include "KVNCore/SocialCards/SNSLintRuleID.hpp"
#include "KVNCore/SocialCards/SNSLintSeverity.hpp"

namespace kvn {

// One finding of the sharing-metadata lint: the rule, how much it matters, and the message in
// the display language.
struct SNSLintWarning {
  SNSLintRuleID rule;
  SNSLintSeverity severity;
  std::string message;

  bool operator==(const SNSLintWarning&) const = default;
};

}  // namespace kvn
