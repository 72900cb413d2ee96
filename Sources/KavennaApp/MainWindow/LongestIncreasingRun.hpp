#pragma once

#include <cstddef>
#include <vector>

namespace kvn {

// The positions in `values` of one longest strictly increasing subsequence, in order: the
// entries of a list that keep their order against each other when the list changes, given each
// entry's new position.
std::vector<std::size_t> longestIncreasingRun(const std::vector<std::size_t>& values);

}  // namespace kvn
