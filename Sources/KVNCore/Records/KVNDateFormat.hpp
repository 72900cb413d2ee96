#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "KVNPlatform/Base/Date.hpp"

namespace date {
class time_zone;
}

namespace kvn::KVNDateFormat {

// The stored date form: ISO 8601 internet date-time with whole seconds, in the machine's time
// zone as it was when the first date was written ("2026-03-01T09:30:00+09:00"; a zero offset is
// written "Z").
// A sub-second part is truncated. The text has four year digits: the moments it can carry are
// those from 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z. A date whose local form would leave
// the four-digit years is written in UTC, so that it reads back to the same moment; a date
// outside that range is written as the nearest end of it.
std::string string(Date date);

// The same form in the given zone (UTC when null), for tests of other zones.
std::string string(Date date, const date::time_zone* zone);

// Reads ISO 8601 internet date-time text with or without fractional seconds, with "Z" or a
// "+hh:mm"/"-hh:mm" offset. Anything else (a date without a time, no zone) gives none, and so
// does a moment outside the range above, which could not be written back.
std::optional<Date> date(std::string_view text);

}  // namespace kvn::KVNDateFormat
