#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// A pasted list of page URLs, one a line, read into the registration sheet's candidates. Pure;
// callable from any thread.
struct PastedURLList {
  // The pages found, in the order pasted, each once.
  std::vector<std::string> urls;
  // Lines that name no web page: they do not parse as a URL, their scheme is neither http nor
  // https, they have no host or one with a character no host may hold ("not a url"), or they
  // are longer than the library keeps a URL.
  std::int64_t ignoredLines = 0;

  // Reads `text`: lines end at a line feed, a carriage return or the pair of both; each line
  // is trimmed of spaces and tabs; blank lines and lines starting with "#" (comments) are passed
  // over; "https://" is put in front of a line without "://"; a page met again is passed over.
  static PastedURLList parse(std::string_view text);

  // The notice line after a parse: none when pages were found and no line was ignored.
  std::optional<std::string> notice() const;

  bool operator==(const PastedURLList&) const = default;
};

}  // namespace kvn
