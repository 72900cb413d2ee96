#include "KavennaApp/Services/AppLog.hpp"

namespace kvn::AppLog {

// The shared loggers of the platform layer already carry the subsystem and these categories;
// using the same objects keeps one logger per category in the whole process.
const Logger& capture() { return Logger::capture(); }
const Logger& schedule() { return Logger::schedule(); }
const Logger& store() { return Logger::store(); }

}  // namespace kvn::AppLog
