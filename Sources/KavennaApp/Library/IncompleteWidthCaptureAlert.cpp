#include "KavennaApp/Library/IncompleteWidthCaptureAlert.hpp"

namespace kvn {

std::string IncompleteWidthCaptureAlert::id() const { return {}; }
std::string IncompleteWidthCaptureAlert::message(const CaptureWidths&) const { return {}; }

}  // namespace kvn
