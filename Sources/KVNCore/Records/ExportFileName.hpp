#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNPlatform/Base/Date.hpp"

namespace date {
class time_zone;
}

namespace kvn {

// The names that exported images and videos get: a base made from the item's title, the width,
// the capture time and the extension. Every name is a single file-name component that any Linux
// file system accepts: no slash, no control character, no leading dot (which would hide the
// file), and at most 255 bytes whatever the title holds.
namespace ExportFileName {

// The base keeps this many user-perceived characters of the trimmed title.
inline constexpr std::size_t maximumBaseCharacters = 60;
// ... and at most this many bytes of UTF-8. 60 characters of emoji sequences or combining marks
// can take far more than the 255 bytes a file name may have; what follows the base ("-tablet",
// "-yyyyMMdd-HHmmss", "-part04-of04", ".png" and a " (99)" that avoids an existing file) takes
// at most 44, so 200 leaves a margin.
inline constexpr std::size_t maximumBaseBytes = 200;
// The most bytes of a file name on the file systems the library is kept on.
inline constexpr std::size_t maximumNameBytes = 255;

// The base of an exported file's name: every slash, backslash, "?", "%", "*", "|", '"', "<",
// ">" and ":" becomes "_"; line breaks and tabs become blanks and every other control
// character "_"; white space is trimmed at both ends; an empty result is "capture"; then the
// first 60 user-perceived characters, cut further at a character boundary to 200 bytes; a
// leading "." becomes "_".
std::string sanitizedFileBase(std::string_view title);

// The capture time as "yyyyMMdd-HHmmss" in the Gregorian calendar with ASCII digits, in `zone`
// (null: the machine's current zone), whatever the user's language and region.
std::string stamp(Date capturedAt, const date::time_zone* zone = nullptr);

// base-suffix-stamp.png.
std::string imageFileName(std::string_view base, std::string_view suffix, std::string_view stamp);
// base-suffix-stamp-partII-ofNN.png, part `index` (from 1) of `total`.
std::string splitFileName(std::string_view base, std::string_view suffix, std::string_view stamp,
                          std::int64_t index, std::int64_t total);

// The base of an exported scroll video: the sanitized title ("scroll-video" for an empty
// title), "-" and the name of the first width (pc, tablet, sp) whose configured points equal
// the video's width, else that width in decimal.
std::string videoFileBase(std::string_view title, std::int64_t videoWidth,
                          const CaptureWidths& widths);

// The name with " (n)" before its extension ("a.png", 2 → "a (2).png"), for a file that must
// not take the place of one already there.
std::string numbered(std::string_view fileName, int number);

}  // namespace ExportFileName

}  // namespace kvn
