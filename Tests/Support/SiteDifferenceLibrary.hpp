#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCore/Records/CaptureAdjustments.hpp"
#include "KVNCore/Records/CaptureAttempt.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/ViewModelLibrary.hpp"

// Pages whose captures change by a known share of their pixels, for the site difference list.
namespace kvn::test::SiteDifferenceLibrary {

// A white page of `width` × `height` pixels whose top `changedRows` rows are black: against a
// plain white page of the same size exactly changedRows ÷ height of its pixels changed.
inline std::vector<std::uint8_t> pagePNG(std::int64_t width, std::int64_t height,
                                         std::int64_t changedRows = 0) {
  Bitmap bitmap = *Bitmap::make(width, height, INT64_MAX);
  for (std::int64_t y = 0; y < changedRows && y < height; ++y) {
    std::uint8_t* row = bitmap.row(y);
    for (std::int64_t x = 0; x < width; ++x) {
      row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
    }
  }
  return *CaptureImageEncoder::encodePNG(bitmap);
}

// A succeeded capture at `at` titled `title` with the PC picture `pc`, 320 × 600.
inline CaptureAttempt pageCapture(Date at, const std::string& title,
                                  std::vector<std::uint8_t> pc) {
  CaptureAttempt attempt = succeededAttempt(at);
  attempt.title = title;
  attempt.imageData = std::move(pc);
  attempt.pixelWidth = 320;
  attempt.pixelHeight = 600;
  return attempt;
}

// The library the window is judged on, the keys naming the items:
// - "A" (https://a.example/top): three captures with PC and smartphone pictures, the last one
//   with a hidden region; its PC picture changed by 30 % between the last two (a red badge).
// - "B" (https://a.example/news): two captures, 10 % changed (orange).
// - "C" (https://b.example/): another site, 50 % changed.
inline std::map<std::string, std::string> fill(ViewModelLibrary& library) {
  const Date now = library.now;
  const auto daysAgo = [now](int days) { return now - std::chrono::days(days); };
  std::map<std::string, std::string> ids;

  for (int generation = 1; generation <= 3; ++generation) {
    CaptureAttempt attempt = pageCapture(daysAgo(4 - generation), "Page A",
                                         pagePNG(320, 600, generation == 3 ? 180 : 0));
    attempt.variants = {CaptureVariantImage{.width = ResponsiveWidth::sp,
                                            .imageData = pagePNG(195, 900, generation * 20),
                                            .format = CaptureFormat::png,
                                            .pixelWidth = 195,
                                            .pixelHeight = 900,
                                            .scale = 1.0}};
    attempt.attemptedVariantWidths = {ResponsiveWidth::sp};
    if (generation == 3) {
      CaptureAdjustments adjustments(1, 0, 0);
      adjustments.setRegions({CaptureAdjustmentRegion{.x = 0, .y = 40, .width = 320, .height = 60}},
                             ResponsiveWidth::pc);
      attempt.adjustments = adjustments;
    }
    ids["A"] = library.store().ingest("https://a.example/top", attempt).id;
  }
  library.store().ingest("https://a.example/news",
                         pageCapture(daysAgo(5), "Page B", pagePNG(320, 600)));
  ids["B"] = library.store()
                 .ingest("https://a.example/news",
                         pageCapture(daysAgo(1), "Page B", pagePNG(320, 600, 60)))
                 .id;
  library.store().ingest("https://b.example/", pageCapture(daysAgo(6), "Page C", pagePNG(320, 600)));
  ids["C"] = library.store()
                 .ingest("https://b.example/", pageCapture(daysAgo(2), "Page C",
                                                           pagePNG(320, 600, 300)))
                 .id;
  return ids;
}

}  // namespace kvn::test::SiteDifferenceLibrary
