#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/OGPMetadata.hpp"

namespace kvn {

// What a capture learned about the page from its metadata script: the title, the description,
// the Open Graph and Twitter card fields, where the Open Graph image and the favicon are, and
// the body text. The capture engine carries it into the capture attempt.
//
// A default-constructed value is the empty result: `fetched` false and every field absent.
struct PageMetaResult {
  // True when the metadata script returned a dictionary.
  bool fetched = false;
  std::optional<std::string> title;
  std::optional<std::string> description;
  // Absent when all nine card fields are absent.
  std::optional<OGPMetadata> ogp;
  // The absolute URL of the Open Graph image.
  std::optional<std::string> ogImageURL;
  // The URL of the favicon.
  std::optional<std::string> faviconURL;
  // At most `BodyTextTruncator::maxUTF8Bytes` UTF-8 bytes.
  std::optional<std::string> bodyText;

  bool operator==(const PageMetaResult&) const = default;

  // The result for the dictionary the metadata script returned on the page at `pageURL`, with
  // `fetched` true. A key counts only when it holds a text that is not empty once white space
  // and line breaks are trimmed from both ends; the trimmed text is used. Missing, empty and
  // non-text values give absent fields, and a `dictionary` that is not an object gives every
  // field absent. Never fails.
  static PageMetaResult make(const JSON& dictionary, std::string_view pageURL);

  // The Open Graph image address resolved against the page: the absolute form of `reference`
  // taken relative to `pageURL`, or none when it does not parse.
  static std::optional<std::string> resolvedImageURL(std::string_view reference,
                                                     std::string_view pageURL);
  // "/favicon.ico" on the page's scheme, host and port; none when the page URL has no scheme
  // or host to build it on.
  static std::optional<std::string> defaultFaviconURL(std::string_view pageURL);
};

}  // namespace kvn
