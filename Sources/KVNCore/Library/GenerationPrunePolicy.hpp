#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureGeneration.hpp"

namespace kvn {

// Which generations of an item fall out of a per-item limit. The library view applies it after
// each capture and deletes the returned paths one by one. Stateless; callable from any thread.
namespace GenerationPrunePolicy {

// The paths of the oldest succeeded generations beyond the newest `keep`, oldest first. Only
// succeeded generations with a path count; locked ones are never returned and do not count
// toward `keep`. Generations are ordered by capture date; equal dates keep their list order.
// Nothing is returned for a `keep` of 0 or below.
std::vector<std::string> pathsToDelete(const std::vector<CaptureGeneration>& captures,
                                       std::int64_t keep);

}  // namespace GenerationPrunePolicy

}  // namespace kvn
