/*
 * Finds zones in the tz database and turns the library's exceptions into null or a fallback, so
 * that callers test a pointer instead of catching.
 */
#include "KVNPlatform/Base/TimeZones.hpp"

#include <cstdlib>

#include <date/tz.h>

namespace kvn::TimeZones {

const date::time_zone* locate(std::string_view identifier) {
  if (identifier.empty()) return nullptr;
  try {
    return date::locate_zone(identifier);
  } catch (const std::exception&) {
    return nullptr;
  }
}

const date::time_zone* current() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name(tz);
    // POSIX allows a leading colon, so ":Europe/Paris" is looked up as "Europe/Paris".
    if (name.front() == ':') name.remove_prefix(1);
    if (auto* zone = locate(name)) return zone;
  }
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return locate("UTC");
  }
}

std::string currentIdentifier() {
  auto* zone = current();
  return zone ? std::string(zone->name()) : std::string("UTC");
}

}  // namespace kvn::TimeZones
