#pragma once

#include <string>
#include <vector>

namespace kvn {

// Texts joined as a list in the display language ("A, B, and C"), as the cards' accessible
// summaries read. Main thread only (it reads the display language once, at first use).
namespace LocalizedList {

// The parts joined by the display language's list format; joined with ", " when the locale has
// no list format.
std::string joined(const std::vector<std::string>& parts);

}  // namespace LocalizedList

}  // namespace kvn
