#pragma once

#include <string>
#include <string_view>

namespace kvn {

// The product's web site, which serves the legal pages, the release feed and the download page
// over https. Its host is fixed when the application is built (the CMake option
// KVN_PRODUCT_HOST); tests build against a loopback host.
namespace ProductSite {

// The host name, without scheme or path.
const std::string& host();

// "https://" followed by the host and `path`, which starts with "/".
std::string url(const std::string& path);

// Whether `host` names no real site: it is empty, or a name under a top-level domain reserved
// for documentation and examples ("example", "invalid"), as the development default
// "kavenna.example" is. Letter case and a final dot do not matter.
bool isPlaceholderHost(std::string_view host);

// Whether this build's host is such a placeholder, so that nothing is fetched from it.
bool isPlaceholder();

}  // namespace ProductSite

}  // namespace kvn
