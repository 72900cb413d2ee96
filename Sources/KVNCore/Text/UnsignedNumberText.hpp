#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvn::UnsignedNumberText {

// An unsigned number written in `radix` (2 to 16): digits only, optionally after one "+"; a "-"
// only before a value of zero, as the standard integer parsers read it. Letters of either case
// are digits above 9. None when empty, malformed or beyond 64 bits.
std::optional<std::uint64_t> parse(std::string_view text, int radix);

}  // namespace kvn::UnsignedNumberText
