#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KVNPlatform/Tasks/Cancellation.hpp"

namespace kvn::BodyTextCount {

// The number of user-perceived characters of a body text as the body-text window's header shows
// it: counted on the text made valid UTF-8. Linear in the text's length (tens of milliseconds for
// a megabyte); run it on a worker.
std::int64_t of(const std::shared_ptr<const std::string>& bodyText);

// Counts `bodyText` on a worker; `done` runs later on the main thread with the count while the
// caller still holds the returned state and has not cancelled it.
std::shared_ptr<CancellationState> start(std::shared_ptr<const std::string> bodyText,
                                         std::function<void(std::int64_t)> done);

}  // namespace kvn::BodyTextCount
