#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "KVNPlatform/Base/Date.hpp"

namespace kvn::KVNDateFormat {

// The stored date form: ISO 8601 internet date-time with whole seconds, in the machine's time
// zone as it was when the first date was written ("2026-03-01T09:30:00+09:00"; a zero offset is
// written "Z").
// A sub-second part is truncated.
std::string string(Date date);

// Reads ISO 8601 internet date-time text with or without fractional seconds, with "Z" or a
// "+hh:mm"/"-hh:mm" offset. Anything else (a date without a time, no zone) gives none.
std::optional<Date> date(std::string_view text);

}  // namespace kvn::KVNDateFormat
