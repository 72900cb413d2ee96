#pragma once

#include <string>
#include <string_view>

namespace kvn::URLLogFormatter {

// The short form of a URL shown in status texts: the scheme and "://" (when there is a scheme),
// the host, ":" and the port when the URL names one, and the percent-decoded path. User name,
// password, query and fragment are never included. Text that is not a URL reference gives an
// empty text.
//
// Log lines use LogPrivacy::url instead, which shows the path only with debug logging on.
std::string hostAndPath(std::string_view url);

}  // namespace kvn::URLLogFormatter
