#pragma once

#include "KVNPlatform/Base/Logger.hpp"

namespace kvn {

// The application module's loggers, one per category, under the same subsystem as the capture
// engine's log ("com.tavimoro.Kavenna"), so the messages of both appear together. Each is
// created on first use and kept for the life of the process; all are safe from any thread.
//
// Messages are Japanese texts looked up through the localization, with English entries in
// po/en.po, so that a line reads in the display language. A URL, a path or a file name never goes
// into a message as it is:
// URLs go through LogPrivacy::url first, and paths are left out or reduced to a file name.
namespace AppLog {

// The URL-opening action and the browse-and-capture window's capture road.
const Logger& capture();
// The reminder runner.
const Logger& schedule();
// The library view model: opening the library, the library lock, card thumbnails.
const Logger& store();

}  // namespace AppLog

}  // namespace kvn
