#include "KavennaApp/Library/FailureReasonText.hpp"

namespace kvn::FailureReasonText {

std::string userFacingTitle(const FailureReason&) { return {}; }
std::string recoveryMessage(const FailureReason&) { return {}; }

}  // namespace kvn::FailureReasonText
