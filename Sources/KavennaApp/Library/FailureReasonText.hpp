#pragma once

#include <string>

#include "KVNCore/Records/FailureReason.hpp"

namespace kvn {

// The texts that tell the user why a capture failed and what to do, in the display language:
// shown on item cards and in the item detail. A reason this version does not know gets the
// generic texts.
namespace FailureReasonText {

// A short title ("読み込み時間超過").
std::string userFacingTitle(const FailureReason& reason);
// One sentence of advice.
std::string recoveryMessage(const FailureReason& reason);

}  // namespace FailureReasonText

}  // namespace kvn
