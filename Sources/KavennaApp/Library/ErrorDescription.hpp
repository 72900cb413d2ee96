#pragma once

#include <exception>
#include <string>

namespace kvn {

// The text a message slot shows for a failure: the user-facing description of the library's own
// errors (store, site store, cron rule, atomic write) in the display language, the platform's
// message for any other exception.
namespace ErrorDescription {

std::string of(const std::exception_ptr& error);

}  // namespace ErrorDescription

}  // namespace kvn
