#pragma once

#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace kvn {

// Time zones of the system's tz database, through the date/tz library. GLib's GDateTime picks
// the wrong occurrence of a repeated local time, so calendar arithmetic uses these zones.
namespace TimeZones {

// The zone named by an IANA identifier ("Europe/London"), or null when the database lacks it.
const date::time_zone* locate(std::string_view identifier);

// The machine's current zone: the TZ environment variable when it names a known zone, else the
// system's /etc/localtime, else UTC.
const date::time_zone* current();

// The identifier of current().
std::string currentIdentifier();

}  // namespace TimeZones

}  // namespace kvn
