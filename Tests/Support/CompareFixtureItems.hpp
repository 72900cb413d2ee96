#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/CaptureAdjustments.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/LibraryItemFixtures.hpp"

// Items for the compare window, written through the library store's own ingest with real PNG
// images: the three-generation page the window is judged on, and a pair of pages of which
// exactly a quarter differs.
namespace kvn::test::CompareFixtureItems {

inline std::vector<std::uint8_t> encoded(const Bitmap& bitmap) {
  return *CaptureImageEncoder::encodePNG(bitmap);
}

// A page picture of one generation at one width.
inline std::vector<std::uint8_t> page(std::int64_t width, std::int64_t height, int generation) {
  return FixtureImage::pagePNG(FixtureImage::Page{.width = width,
                                                  .height = height,
                                                  .siteColour = {40, 90, 160},
                                                  .variation = 3,
                                                  .generation = generation});
}

// A succeeded capture with a PC image of `width` × `height` and, when `smartphone` holds, a
// 390-pixel-wide smartphone image; one region hidden on the PC page.
inline CaptureAttempt attempt(std::int64_t capturedAt, std::vector<std::uint8_t> pcImage,
                              std::int64_t width, std::int64_t height,
                              std::optional<std::vector<std::uint8_t>> smartphone,
                              std::int64_t smartphoneHeight = 1600) {
  CaptureAttempt attempt = succeededAttempt(dateAt(capturedAt));
  attempt.title = "Compared page";
  attempt.imageData = std::move(pcImage);
  attempt.pixelWidth = width;
  attempt.pixelHeight = height;
  if (smartphone) {
    attempt.variants.push_back(CaptureVariantImage{.width = ResponsiveWidth::sp,
                                                   .imageData = std::move(*smartphone),
                                                   .format = CaptureFormat::png,
                                                   .pixelWidth = 390,
                                                   .pixelHeight = smartphoneHeight,
                                                   .scale = 1.0});
    attempt.attemptedVariantWidths.push_back(ResponsiveWidth::sp);
  }
  CaptureAdjustments adjustments;
  adjustments.setRegions({CaptureAdjustmentRegion{.x = 40, .y = 120, .width = 600, .height = 90}},
                         ResponsiveWidth::pc);
  attempt.adjustments = adjustments;
  return attempt;
}

inline constexpr const char* itemURL = "https://compare.example/article";

// Item A: three generations a day apart, each with a 1280 × 3000 PC image and a 390 × 1600
// smartphone image (the first generation's smartphone image is missing: a pair with it shares
// only the PC width), and one hidden region.
inline ItemMetadata threeGenerations(const LibraryStore& store) {
  ItemMetadata item;
  for (int generation = 1; generation <= 3; ++generation) {
    std::optional<std::vector<std::uint8_t>> smartphone;
    if (generation != 1) smartphone = page(390, 1600, generation);
    item = store.ingest(itemURL,
                        attempt(1'700'000'000 + 86'400 * generation, page(1280, 3000, generation),
                                1280, 3000, std::move(smartphone)));
  }
  return item;
}

// Two generations of a 400 × 800 page whose newer one differs in rows 200 to 399: a quarter.
inline ItemMetadata quarterChanged(const LibraryStore& store, const std::string& url) {
  Bitmap older = *Bitmap::make(400, 800, INT64_MAX);
  Bitmap newer = older;
  for (std::int64_t y = 200; y < 400; ++y) {
    std::uint8_t* row = newer.row(y);
    for (std::int64_t x = 0; x < 400; ++x) {
      row[4 * x] = 200;
      row[4 * x + 1] = 30;
      row[4 * x + 2] = 120;
    }
  }
  store.ingest(url, attempt(1'700'000'000, encoded(older), 400, 800, std::nullopt));
  return store.ingest(url, attempt(1'700'086'400, encoded(newer), 400, 800, std::nullopt));
}

// A page 1280 × `height` pixels, white with a red band in its last 400 rows, as one generation
// of a two-generation item whose other generation is all white.
inline ItemMetadata tallPair(const LibraryStore& store, const std::string& url, std::int64_t height) {
  Bitmap white = *Bitmap::make(1280, height, INT64_MAX);
  store.ingest(url, attempt(1'700'000'000, encoded(white), 1280, height, std::nullopt));
  for (std::int64_t y = height - 400; y < height; ++y) {
    std::uint8_t* row = white.row(y);
    for (std::int64_t x = 0; x < 1280; ++x) {
      row[4 * x] = 220;
      row[4 * x + 1] = 20;
      row[4 * x + 2] = 20;
    }
  }
  return store.ingest(url, attempt(1'700'086'400, encoded(white), 1280, height, std::nullopt));
}

// Two generations of a 400 × 800-point page captured at `scale` pixels to a point.
inline ItemMetadata scaledPair(const LibraryStore& store, const std::string& url, double scale) {
  const auto pixels = [scale](double points) { return static_cast<std::int64_t>(points * scale); };
  ItemMetadata item;
  for (int generation = 1; generation <= 2; ++generation) {
    CaptureAttempt scaled =
        attempt(1'700'000'000 + 86'400 * generation, page(pixels(400), pixels(800), generation),
                pixels(400), pixels(800), std::nullopt);
    scaled.scale = scale;
    item = store.ingest(url, std::move(scaled));
  }
  return item;
}

}  // namespace kvn::test::CompareFixtureItems
