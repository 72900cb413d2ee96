#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

// Parsing of stored JSON files, the item records above all, which a library scan reads by the
// ten thousand. nlohmann's parser stays the authority on what a file means: a fast reader
// handles the plain, well-formed text that the store itself writes and hands everything else
// (a byte order mark, a NUL, an integer beyond 64 bits, malformed text) to nlohmann, so the
// result is always the value nlohmann gives, or the exception it throws. Pure; safe on any
// thread.
namespace StoredJSONParser {

// Text nested deeper than this is always left to nlohmann, so the fast reader's recursion stays
// shallow whoever calls it. It is the depth the raw nesting test of the stored files allows.
inline constexpr int maximumFastNestingDepth = 64;

// Exactly the value of JSON::parse(bytes.begin(), bytes.end()), or the exception it throws.
JSON parse(std::span<const std::uint8_t> bytes);

// The fast reader alone: the value JSON::parse gives, for text it reads itself; none for text
// it leaves to nlohmann (anything outside strict JSON in UTF-8 without a byte order mark,
// integers beyond 64 bits, numbers beyond the range of a double, nesting deeper than
// maximumFastNestingDepth). Never throws but for a failed allocation.
std::optional<JSON> parseStrictForm(std::span<const std::uint8_t> bytes);

}  // namespace StoredJSONParser

}  // namespace kvn
