#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "KavennaApp/SiteDifferences/SiteDiffMeasurement.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffOutcome.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffPair.hpp"

namespace kvn {

// The comparison of a site's pages, a few pages at a time, off the main thread. It holds no
// state and touches neither the toolkit nor the library: it reads only the image files the
// pairs name.
namespace SiteDiffComputation {

// Images are read already reduced to the comparison's standard width (600 pixels), and a page
// longer than this after the reduction is cut to it, which bounds one compared canvas to
// 600 × 15,000 pixels (36 MB): a site of many long pages is compared without ever holding a
// full-size capture.
inline constexpr std::int64_t maximumImageLongEdge = 15'000;

// Compares the two images of one pair; stops early, with any answer, once `stop` is requested.
// Called from several threads at once when the run has more than one worker.
using Measure = std::function<SiteDiffMeasurement(const SiteDiffPair&, std::stop_token)>;

// Measures every pair, `workers` pairs at a time (the calling thread and workers − 1 threads of
// its own, which it joins), and ranks the compared ones; the failed pages keep the pairs' order.
// Each worker checks `stop` before it takes the next pair; once it is requested the run ends,
// drops the measurements the stop cut short and marks the outcome stopped. One pair's images are
// held per worker, so memory grows with the workers, never with the pages.
SiteDiffOutcome run(const std::vector<SiteDiffPair>& pairs, const Measure& measure,
                    std::stop_token stop, int workers = 1);

// The workers a pass uses on this machine.
int defaultWorkerCount();

// Sorts rows by changed ratio, the largest first, keeping the order of rows with equal ratios.
void rank(std::vector<SiteDiffRow>& rows);

// The measure of the stored captures: both images read within the limits above and compared
// pixel by pixel with the standard threshold. A failure names its reason: a file that is
// missing, refused or damaged is unreadable; two sound images without a row in common are
// incomparable.
SiteDiffMeasurement measureStoredImages(const SiteDiffPair& pair, std::stop_token stop);

}  // namespace SiteDiffComputation

}  // namespace kvn
