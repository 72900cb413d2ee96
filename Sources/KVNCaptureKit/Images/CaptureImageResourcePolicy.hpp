#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "KVNCaptureKit/Images/ImageByteSource.hpp"
#include "KVNCaptureKit/Images/ImageResourceDescriptor.hpp"

namespace kvn {

// The gate in front of every decode of a stored capture image: it reads only the file's
// attributes and image header and refuses anything that is not a single-frame PNG, JPEG, HEIC
// or HEIF of bounded size. A refusal is an absent result; nothing is thrown or logged.
namespace CaptureImageResourcePolicy {

// A stored capture of the largest canvas (about 90 million pixels) stays well below 1 GiB as a
// PNG; a larger file is not one of ours.
inline constexpr std::int64_t maximumFileBytes = 1'073'741'824;
// Capture images are as wide as a desktop layout at the output scale, far below this; the bound
// keeps a decoded row small.
inline constexpr std::int64_t maximumPixelWidth = 8192;
// Captures are tall but bounded by the page-height ceiling; twice the 200,000-point ceiling.
inline constexpr std::int64_t maximumPixelHeight = 400'000;
// 100 million pixels is 400 MB decoded, a little above the 90-million-pixel capture canvas.
inline constexpr std::int64_t maximumPixelCount = 100'000'000;

inline constexpr std::array<std::string_view, 4> allowedTypeIdentifiers = {
    "public.png", "public.jpeg", "public.heic", "public.heif"};

// 1 ≤ width ≤ 8192, 1 ≤ height ≤ 400,000 and width × height ≤ 100,000,000.
bool isSafeDimensions(std::int64_t width, std::int64_t height);

// The header-only check of a stored capture image: a regular file (not a symbolic link) of 1
// byte to 1 GiB, of an allowed type, holding exactly one image of safe dimensions. The result's
// image count is always 1.
std::optional<ImageResourceDescriptor> inspect(const std::filesystem::path& path);

// The same check of a source the caller opened (ImageByteSource::openFile with
// `maximumFileBytes`), so that a decoder reads the very file that passed.
std::optional<ImageResourceDescriptor> inspect(ImageByteSource& source);

}  // namespace CaptureImageResourcePolicy

}  // namespace kvn
