#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// A host key for grouping URLs by host. Stateless; callable from any thread.
namespace URLHostKey {

// The lower-cased host of the text read as a URL (percent-escapes decoded, an international
// name in its ASCII form), or none when the text is no URL or has no host or an empty one.
std::optional<std::string> fromURLString(std::string_view text);

}  // namespace URLHostKey

}  // namespace kvn
