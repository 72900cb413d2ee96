#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace kvn {

// Reduces a page's HTML to its visible text, with dates and times masked, and hashes that text:
// two fetches of a page that differ only in markup, scripts, styles, comments, white space, or
// dates and times written in the masked forms give the same digest. Stateless and pure; safe on
// any thread.
//
// The patterns run on outside HTML, where a crafted page can make them work for a very long
// time. The HTML is therefore refused above a size limit and the work stops at a time limit;
// either way the result says so instead of handing back a text or digest of a page that was not
// read to its end.
class ContentHasher {
 public:
  struct Limits {
    // Far above the HTML of any ordinary page, and small enough that the eight passes over it
    // end in a few seconds on a slow computer.
    std::size_t maximumHTMLBytes = 16 * 1024 * 1024;
    // The time all passes together may take.
    std::chrono::milliseconds timeLimit{10'000};
  };

  enum class Failure {
    // The HTML is larger than the limit; nothing was read.
    tooLarge,
    // The passes did not end within the time limit.
    timedOut,
    // The pattern engine gave up for another reason (its memory).
    matchFailed,
  };

  // A text or a digest, or why there is none.
  using Result = std::variant<std::string, Failure>;

  ContentHasher() = delete;

  // The visible text: scripts, styles, comments and tags replaced by a space, dates ("2024年1月2日",
  // "2024-01-02", "2024/1/2", "2024.01.02") by "DATE" and times ("9:05", "09:05:30") by "TIME",
  // each run of white space by one space, trimmed at both ends. Without limits: the standard
  // ones.
  static Result normalizedText(std::string_view html, const Limits& limits);
  static Result normalizedText(std::string_view html);

  // The SHA-256 digest of the UTF-8 bytes of the normalised text, as 64 lower-case hexadecimal
  // digits.
  static Result hash(std::string_view html, const Limits& limits);
  static Result hash(std::string_view html);

  // `bytes` as text: as they are when they are valid UTF-8, else read as ISO Latin 1 (which every
  // byte sequence is); no bytes give the empty text.
  static std::string decodeBody(std::string_view bytes);
};

}  // namespace kvn
