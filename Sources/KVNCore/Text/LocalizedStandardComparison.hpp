#pragma once

#include <compare>
#include <string_view>

namespace kvn {

// The order in which a file browser sorts names, in the user's current locale: letter case and
// character width are ignored unless the texts differ in nothing else, and runs of digits
// compare by numeric value ("page2" before "page10"). Texts that differ in nothing else still
// get a fixed order, so only canonically equivalent texts compare equivalent, and the order is
// a strict weak ordering that sorting can rely on. Texts are UTF-8; an invalid sequence counts
// as U+FFFD. Safe on any thread.
namespace LocalizedStandardComparison {

std::weak_ordering compare(std::string_view left, std::string_view right);

}  // namespace LocalizedStandardComparison

}  // namespace kvn
