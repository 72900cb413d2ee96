#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "KVNCaptureKit/Images/ImageByteSource.hpp"
#include "KVNCaptureKit/Images/ImageResourceDescriptor.hpp"

namespace kvn {

// The gate in front of every decode of an image that came from a web server (a page's sharing
// image, its site icon): only the headers are read, and anything outside a small envelope of
// known types, few frames and bounded sides is refused. A refusal is an absent result.
namespace ImageResourcePolicy {

// Each side of every frame; larger images are not needed for thumbnails and cost too much to
// decode.
inline constexpr std::int64_t maximumDimension = 8192;
// Pixels per frame: 40 million RGBA pixels is 160 MB once decoded.
inline constexpr std::int64_t maximumPixelCount = 40'000'000;
// Frames per file: enough for small animations, few enough to check every frame's size.
inline constexpr std::int64_t maximumImageCount = 32;
// The size limit the downloader and the thumbnail loader pass for page images (10 MiB).
inline constexpr std::int64_t maximumStoredMetadataBytes = 10'485'760;

inline constexpr std::array<std::string_view, 11> allowedTypeIdentifiers = {
    "public.jpeg",       "public.png",  "com.compuserve.gif", "public.tiff",
    "com.microsoft.bmp", "com.microsoft.ico", "org.webmproject.webp", "public.heic",
    "public.heif",       "public.avif", "public.jpeg-2000",
};

// Checks the regular file at `path` (not a symbolic link, 1 to `maximumFileBytes` bytes) and
// then its headers.
std::optional<ImageResourceDescriptor> inspect(const std::filesystem::path& path,
                                               std::int64_t maximumFileBytes);

// Checks a source the caller opened (ImageByteSource::openFile with its byte limit), so that a
// decoder reads the very file that passed.
std::optional<ImageResourceDescriptor> inspect(ImageByteSource& source);

// Checks bytes in memory; the caller has bounded their length.
std::optional<ImageResourceDescriptor> inspect(std::span<const std::uint8_t> data);

// 1 ≤ width ≤ 8192, 1 ≤ height ≤ 8192 and width × height ≤ 40,000,000.
bool isSafeDimensions(std::int64_t width, std::int64_t height);

}  // namespace ImageResourcePolicy

}  // namespace kvn
