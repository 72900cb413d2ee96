#include "KavennaApp/SiteDifferences/SiteDiffComputation.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "KVNCaptureKit/Comparison/ImageDiff.hpp"
#include "KVNCaptureKit/Comparison/ImageDiffGeometry.hpp"
#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNPlatform/Tasks/ProcessorCount.hpp"

namespace kvn::SiteDiffComputation {

namespace {

// The size a stored image is compared at, from its header alone; none when the file is refused.
std::optional<CaptureImageLoader::PixelSize> comparedSize(const std::filesystem::path& path) {
  const std::optional<ImageResourceDescriptor> header = CaptureImageResourcePolicy::inspect(path);
  if (!header) return std::nullopt;
  return CaptureImageLoader::widthConstrainedSize({header->pixelWidth, header->pixelHeight},
                                                  ImageDiff::standardMaxWidth,
                                                  maximumImageLongEdge);
}

// Why two stored images gave no comparison: only sound headers whose sizes leave no common row
// make the images incomparable; anything else is a file that could not be read through.
SiteDiffFailedPage::Reason failureOf(const SiteDiffPair& pair) {
  const std::optional<CaptureImageLoader::PixelSize> older = comparedSize(pair.olderURL);
  const std::optional<CaptureImageLoader::PixelSize> newer = comparedSize(pair.newerURL);
  if (older && newer && !ImageDiffGeometry::make(*older, *newer, ImageDiff::standardMaxWidth)) {
    return SiteDiffFailedPage::Reason::incomparableImages;
  }
  return SiteDiffFailedPage::Reason::unreadableImage;
}

}  // namespace

SiteDiffOutcome run(const std::vector<SiteDiffPair>& pairs, const Measure& measure,
                    std::stop_token stop, int workers) {
  // Each page's measurement lands in its own slot, so the outcome keeps the pairs' order however
  // the workers interleave.
  std::vector<std::optional<SiteDiffMeasurement>> measured(pairs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    while (!stop.stop_requested()) {
      const std::size_t index = next++;
      if (index >= pairs.size()) return;
      SiteDiffMeasurement measurement = measure(pairs[index], stop);
      // A measure cut short by the stop says nothing about the page.
      if (stop.stop_requested()) return;
      measured[index] = std::move(measurement);
    }
  };
  {
    const std::size_t helpers =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(workers, 1)), pairs.size());
    std::vector<std::jthread> threads;
    for (std::size_t helper = 1; helper < helpers; ++helper) threads.emplace_back(work);
    work();
  }

  SiteDiffOutcome outcome;
  outcome.stopped = stop.stop_requested();
  for (std::size_t index = 0; index < pairs.size(); ++index) {
    if (!measured[index]) continue;
    const SiteDiffPair& pair = pairs[index];
    if (measured[index]->changedRatio) {
      outcome.rows.push_back(SiteDiffRow{.id = pair.id,
                                         .title = pair.title,
                                         .changedRatio = *measured[index]->changedRatio,
                                         .olderDate = pair.olderDate,
                                         .newerDate = pair.newerDate});
    } else {
      outcome.failedPages.push_back(SiteDiffFailedPage{.id = pair.id,
                                                       .title = pair.title,
                                                       .olderDate = pair.olderDate,
                                                       .newerDate = pair.newerDate,
                                                       .reason = measured[index]->failure});
    }
  }
  rank(outcome.rows);
  return outcome;
}

int defaultWorkerCount() {
  // Half the processors, at most three: the comparison is quick enough with that, and the main
  // loop and the rest of the desktop keep the other half.
  const unsigned processors = ProcessorCount::available();
  return static_cast<int>(std::clamp(processors / 2, 1u, 3u));
}

void rank(std::vector<SiteDiffRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const SiteDiffRow& a, const SiteDiffRow& b) {
    return a.changedRatio > b.changedRatio;
  });
}

}  // namespace kvn::SiteDiffComputation

namespace kvn::SiteDiffComputation {

SiteDiffMeasurement measureStoredImages(const SiteDiffPair& pair, std::stop_token stop) {
  const ImageDiff::StoredImage older{.path = pair.olderURL,
                                     .maxPixelWidth = ImageDiff::standardMaxWidth,
                                     .absoluteMaxLongEdge = maximumImageLongEdge};
  const ImageDiff::StoredImage newer{.path = pair.newerURL,
                                     .maxPixelWidth = ImageDiff::standardMaxWidth,
                                     .absoluteMaxLongEdge = maximumImageLongEdge};
  const std::optional<ImageDiff::Result> difference = ImageDiff::highlight(
      older, newer, ImageDiff::standardThreshold, ImageDiff::standardMaxWidth, stop);
  // Of the comparison only the ratio is kept; the highlighted picture goes here.
  if (difference) return SiteDiffMeasurement::ratio(difference->changedRatio);
  if (stop.stop_requested()) return SiteDiffMeasurement::failed(SiteDiffFailedPage::Reason::unreadableImage);
  return SiteDiffMeasurement::failed(failureOf(pair));
}

}  // namespace kvn::SiteDiffComputation
