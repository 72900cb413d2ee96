#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// A body text made ready for the read-only text view, on a worker: valid UTF-8, and no line
// longer than the view lays out quickly. The toolkit lays out a whole line (a paragraph) at once
// and again whenever text is added to it, so a page text without line breaks, megabytes on one
// line, would hold the main loop for seconds; such a line is shown broken into lines of at most
// `maximumLineBytes`, at a space where one is near, else between two user-perceived characters.
// The breaks it adds are remembered, so that copying a selection leaves them out.
struct ShownBodyText {
  // Long enough that an ordinary paragraph is never broken; short enough that laying out one
  // line takes a few milliseconds.
  static constexpr std::size_t maximumLineBytes = 8 * 1024;
  // A break at a space is looked for this far back from the longest line's end.
  static constexpr std::size_t spaceSearchBytes = 512;

  // The text to show.
  std::string text;
  // The character offsets (in code points) in `text` of the line breaks that are not the body
  // text's own, in ascending order.
  std::vector<std::int64_t> addedBreaks;
  // The number of user-perceived characters of the body text.
  std::int64_t characterCount = 0;
  // The body text as valid UTF-8: the body text itself, or a copy with its bad bytes replaced.
  std::shared_ptr<const std::string> validText;

  // Counts `bodyText` and makes it ready to show. Linear in its length; run it on a worker.
  static ShownBodyText make(std::shared_ptr<const std::string> bodyText,
                            std::size_t maximumLineBytes = ShownBodyText::maximumLineBytes);

  // `text` as valid UTF-8: itself when it is, else a copy with each bad byte replaced.
  static std::shared_ptr<const std::string> validUTF8(std::shared_ptr<const std::string> text);

  // `shown`, a slice of `text` from the character offset `start`, without the added breaks.
  std::string withoutAddedBreaks(std::string_view shown, std::int64_t start) const;
};

}  // namespace kvn
