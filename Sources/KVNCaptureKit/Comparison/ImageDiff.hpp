#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn {

// The pixel difference of two page images. Both are drawn at a common width, tops aligned, onto
// white canvases (ImageDiffGeometry, TopAlignedCanvas), and only the rows both reach are
// compared. A pixel whose red, green and blue differences add up to more than the threshold is
// changed and shows red (230, 40, 40); any other pixel shows the newer page as a dimmed grey,
// (30 R + 59 G + 11 B) ÷ 200 + 24, so unchanged areas read as the page in 24 to 151.
//
// Both functions are pure and run on any thread. They hold one canvas (the older image, which
// the result then overwrites row by row as the newer image streams past it) and a few rows, so
// a 600-pixel-wide comparison of 50,000-row pages costs one 600-pixel-wide picture. Any failure
// (an image that cannot be read or decoded, a width of 0, a common size of 0, a triggered stop
// token, a lack of memory) gives no result; nothing throws or logs.
namespace ImageDiff {

// The threshold and the width every comparison of the application uses.
inline constexpr int standardThreshold = 40;
inline constexpr std::int64_t standardMaxWidth = 600;

struct Result {
  // width × height opaque RGBA pixels, one per compared position.
  Bitmap image;
  // Changed pixels ÷ all compared pixels, from 0 to 1.
  double changedRatio = 0;
};

// A stored capture to compare, as the compare view loads it: at most `maxPixelWidth` wide and
// with its long edge capped at `absoluteMaxLongEdge` (CaptureImageLoader::loadWidthConstrained).
// The comparison works at the size that load would give, without making it.
struct StoredImage {
  std::filesystem::path path;
  std::int64_t maxPixelWidth = 0;
  std::int64_t absoluteMaxLongEdge = 0;
};

// The difference of two decoded images (straight RGBA, as the image loader gives them).
std::optional<Result> highlight(const Bitmap& older, const Bitmap& newer, int threshold,
                                std::int64_t maxWidth, std::stop_token stopToken = {});

// The difference of two stored captures. Each file is opened and checked as the image loader
// does; a PNG is decoded row by row straight into its canvas, and the newer one only as far as
// the common height reaches. Other formats are loaded whole at their loaded size first.
std::optional<Result> highlight(const StoredImage& older, const StoredImage& newer, int threshold,
                                std::int64_t maxWidth, std::stop_token stopToken = {});

// Compares one row of `width` pixels of two opaque canvases into `out` (which may be either of
// them) and gives the number of changed pixels.
std::int64_t highlightRow(const std::uint8_t* older, const std::uint8_t* newer, std::uint8_t* out,
                          std::int64_t width, int threshold);

// The changed ratio as a percentage with one decimal, as "%.1f" writes it and independent of the
// process's locale: 0.1234 gives "12.3", 0.25 gives "25.0".
std::string percentText(double changedRatio);

}  // namespace ImageDiff

}  // namespace kvn
