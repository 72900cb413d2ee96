#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "KVNCore/URL/URLComponents.hpp"

namespace kvn {

// The one rule that decides whether two URL texts name the same library item: they do exactly
// when their normalised texts are equal. Stateless.
namespace URLNormalizer {

// The normalised text of a URL: trimmed; scheme and host lower-cased; fragment, a trailing "/"
// run and needless percent-escapes of unreserved characters removed. User information, port
// and query pass through as parsed. A percent-escaped reserved character ("%2F", "%3F", ...)
// stays escaped, because it is data and not a delimiter: "/a%2Fb" and "/a/b" are different
// pages. Text that is no URL with a scheme and a host comes back trimmed. Never fails.
std::string normalize(std::string_view text);
// The same, for a text whose parts the caller already has from URLComponents::parse(text), so
// that the text is not parsed again. Text with whitespace around it is trimmed and parsed anew.
std::string normalize(std::string_view text, const std::optional<URLComponents>& components);

// True when both texts normalise to equal texts.
bool isSameItem(std::string_view first, std::string_view second);

// Equality of two already normalised texts: Unicode canonical equivalence, not bytes.
bool normalizedTextsEqual(std::string_view first, std::string_view second);

}  // namespace URLNormalizer

}  // namespace kvn
