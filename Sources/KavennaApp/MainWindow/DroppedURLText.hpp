#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// Reads the URLs out of the data of a drag that ends on the library window. Browsers on Linux
// desktops offer a dragged link as "text/uri-list" (Chromium-based browsers and Firefox),
// "text/x-moz-url" (Firefox: UTF-16 lines alternating URL and title) and plain text. Stateless;
// callable from any thread.
namespace DroppedURLText {

// The data types read, best first: the URL list says exactly which lines are URLs; the Firefox
// type still pairs each URL with its title; plain text is the last resort.
inline constexpr std::array<const char*, 4> mimeTypes = {
    "text/uri-list", "text/x-moz-url", "text/plain;charset=utf-8", "text/plain"};

// The longest URL taken from a drop, in bytes: the same bound as a link from another
// application, far above real page addresses.
inline constexpr std::size_t maximumURLLength = 8192;

// The text of dropped data as UTF-8: data beginning with a UTF-16 byte order mark, or holding a
// NUL byte (which UTF-8 text never does), is read as UTF-16 (little-endian without a mark);
// anything else is taken as it is. Trailing NUL characters are dropped.
std::string decoded(std::string_view bytes);

// The URL candidates of the decoded text of one data type, in order, at most `limit` of them (a
// drop with more than one URL is refused anyway): the words of each line, split at white space.
// Lines that begin with "#" are comments in a URL list and in plain text; in "text/x-moz-url"
// every second line is the title of the URL before it.
std::vector<std::string> urls(std::string_view mimeType, std::string_view text,
                              std::size_t limit = 2);

// The one URL a drop of `bytes` in `mimeType` asks to capture: exactly one candidate, no longer
// than `maximumURLLength`, that the capture URL rule allows; none otherwise.
std::optional<std::string> acceptedURL(std::string_view mimeType, std::string_view bytes);

}  // namespace DroppedURLText

}  // namespace kvn
