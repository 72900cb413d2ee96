#pragma once

#include <string_view>

namespace kvn {

// Which URLs lead into the user's own network or machine: a host that HostSafetyPolicy's
// automatic-resource rule refuses (loopback, private and special-use addresses in any
// spelling, "localhost" and the local name suffixes), or an address literal of one of this
// machine's own interfaces. Opening such a URL in the browse window authorises its host, so a
// URL the user did not type is put before the user first, and one that a public site lists is
// not taken as a page of that site. Callable from any thread.
namespace LocalAddressRule {

// True when the URL parses and its host is local as described above.
bool isLocalURL(std::string_view url);

// Whether `listedURL`, found in the list or sitemap at `listURL`, may be taken as one of its
// pages: a local page only from a list that is local itself, any other page always.
bool acceptsListedURL(std::string_view listedURL, std::string_view listURL);

}  // namespace LocalAddressRule

}  // namespace kvn
