#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KVNCore/Records/CaptureFormat.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn::CaptureFileNaming {

// "capture-<width>[@n].<format>": the number only from the second generation on; the format's
// raw text (also an unknown one) is the extension.
std::string fileName(ResponsiveWidth width, std::int64_t generation, const CaptureFormat& format);
// The same at the PC width.
std::string fileName(std::int64_t generation, const CaptureFormat& format);

// "<prefix>[@n].<ext>": the number only from generation 2 on ("og.jpg", "og@3.jpg").
std::string generationFileName(std::string_view prefix, std::int64_t generation,
                               std::string_view ext);

// The characters after the first "@" that Unicode classes as numeric (digits of any script,
// fractions, other numerals), as the leading run; empty when none follow; none without an "@".
std::optional<std::string_view> numberRun(std::string_view fileName);

// The generation number a file name carries: the ASCII decimal number that starts right after
// the first "@". A name without "@", or whose run of numeric characters after it is empty, not
// plain ASCII digits or beyond 64 bits, gives 1. 0 is returned as 0.
std::int64_t generation(std::string_view fileName);

}  // namespace kvn::CaptureFileNaming
