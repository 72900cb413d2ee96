#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <giomm/inputstream.h>
#include <glibmm/refptr.h>

namespace kvn::BoundedStreamReader {

// Reads `stream` to its end on the main loop, in pieces of `chunkBytes`, without blocking, and
// calls `done` once with everything it held, or with none when a read failed or the data grew
// beyond `maximumBytes` (reading stops there, so a huge stream is never held whole).
void readAll(Glib::RefPtr<Gio::InputStream> stream, std::size_t maximumBytes,
             std::size_t chunkBytes, std::function<void(std::optional<std::string>)> done);

}  // namespace kvn::BoundedStreamReader
