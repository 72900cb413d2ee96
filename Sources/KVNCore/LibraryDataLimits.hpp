#pragma once

#include <cstdint>

namespace kvn {

struct VideoAsset;

// Named limits and pure tests that bound what the application reads from or writes to the
// library folder, whose files may come from another version or from outside the application.
// None of the tests changes anything; each answers true or false and the caller reports.
// Lengths of text are counted in UTF-8 bytes, and every limit is inclusive.
namespace LibraryDataLimits {

// ---- Limits shared by the video test and the image checks of item records ----

// File names a record references stay within the 255-byte name limit of the common Linux file
// systems (ext4, btrfs, xfs), so every referenced name can exist on disk.
inline constexpr std::int64_t maximumFileNameUTF8Bytes = 255;

// Width and height of an image or video, in pixels or points, from 1 to this value. It lies far
// beyond any real capture and keeps size arithmetic (width times height, times scale) well away
// from 64-bit overflow.
inline constexpr std::int64_t maximumPixelDimension = 1'000'000;

// ---- Limits of the video test ----

// Scroll recordings last at most a few minutes; six minutes leaves room for long pages while a
// damaged or hostile record cannot claim an absurd length. The lower bound is: greater than 0.
inline constexpr double maximumVideoDurationSeconds = 360.0;

// Recordings never run faster than a display refreshes; the lower bound is 1.
inline constexpr std::int64_t maximumVideoFPS = 60;

// 512 MiB: a six-minute H.264 recording at capture sizes stays well below it, and no record may
// make the application trust a larger file. The lower bound is 0.
inline constexpr std::int64_t maximumVideoByteSize = 536'870'912;

// True when a video record lies within the ranges above: path length, frame size, duration,
// frame rate and byte size. `recordedAt` is not tested. Pure, callable from any thread.
bool isValid(const VideoAsset& video);

// The JSON tests and the item record test of the library store belong here as well.

}  // namespace LibraryDataLimits

}  // namespace kvn
