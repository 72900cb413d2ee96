#pragma once

#include "KVNPlatform/Base/Logger.hpp"

namespace kvn::KVNLog {

// The log subsystem of the whole application; the loggers of every category use it.
inline constexpr const char* subsystem = Logger::subsystem;

// The shared logger of the capture side (category "capture"), created once on first use and
// safe from any thread.
inline const Logger& capture() { return Logger::capture(); }

}  // namespace kvn::KVNLog
