#pragma once

#include "KVNLocalization/Formats/DateFormatter.hpp"

namespace kvn {

// The two formatters with which every window shows dates. Both use the display language's
// locale (KVNLocalization::activeLocale), not the system's format settings, and the system's
// time zone at their creation, so a later change of the system zone shows at the next launch.
// Each is made on first use and kept for the life of the process; callers must not change them.
namespace UserFacingDateFormat {

// Medium date and short time (no seconds): times of captures, generations and reminders.
const DateFormatter& dateTimeFormatter();

// Medium date without time: dates on item and site cards.
const DateFormatter& dateFormatter();

}  // namespace UserFacingDateFormat

}  // namespace kvn
