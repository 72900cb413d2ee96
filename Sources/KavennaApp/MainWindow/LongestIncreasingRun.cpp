/*
 * Finds a longest strictly increasing subsequence in O(n log n) by binary search over the best run
 * ends, then walks back links from the last end to the first.
 */
#include "KavennaApp/MainWindow/LongestIncreasingRun.hpp"

#include <algorithm>
#include <cstdint>

namespace kvn {

std::vector<std::size_t> longestIncreasingRun(const std::vector<std::size_t>& values) {
  // tails[k]: position of the smallest last value of an increasing run of length k + 1.
  std::vector<std::size_t> tails;
  // SIZE_MAX marks a position that starts a run, and it ends the walk back below.
  std::vector<std::size_t> previous(values.size(), SIZE_MAX);
  for (std::size_t index = 0; index < values.size(); ++index) {
    // An equal value replaces a tail rather than extending the run, which keeps runs strict. For
    // values 2, 0, 1: position 1 replaces position 0, position 2 is appended with previous 1, and
    // the result is 1, 2.
    const auto place = std::lower_bound(
        tails.begin(), tails.end(), values[index],
        [&values](std::size_t tail, std::size_t value) { return values[tail] < value; });
    if (place != tails.begin()) previous[index] = *(place - 1);
    if (place == tails.end()) {
      tails.push_back(index);
    } else {
      *place = index;
    }
  }
  std::vector<std::size_t> run;
  for (std::size_t index = tails.empty() ? SIZE_MAX : tails.back(); index != SIZE_MAX;
       index = previous[index]) {
    run.push_back(index);
  }
  std::reverse(run.begin(), run.end());
  return run;
}

}  // namespace kvn
