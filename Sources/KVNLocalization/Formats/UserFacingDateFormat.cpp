/*
 * Keeps two process-wide formatters as function-local statics, which C++ initialises once even
 * when several threads make the first call together. Building either one calls activeLocale(),
 * which fixes the display language for the run if nothing has done so before.
 */
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn::UserFacingDateFormat {

const DateFormatter& dateTimeFormatter() {
  static const DateFormatter formatter(DateFormatter::Style::mediumStyle,
                                       DateFormatter::Style::shortStyle,
                                       KVNLocalization::activeLocale(),
                                       TimeZones::currentIdentifier());
  return formatter;
}

const DateFormatter& dateFormatter() {
  static const DateFormatter formatter(DateFormatter::Style::mediumStyle,
                                       DateFormatter::Style::noStyle,
                                       KVNLocalization::activeLocale(),
                                       TimeZones::currentIdentifier());
  return formatter;
}

}  // namespace kvn::UserFacingDateFormat
