#pragma once

#include <string>

namespace kvn {

// The product's web site, which serves the legal pages, the release feed and the download page
// over https. Its host is fixed when the application is built (the CMake option
// KVN_PRODUCT_HOST); tests build against a loopback host.
namespace ProductSite {

// The host name, without scheme or path.
const std::string& host();

// "https://" followed by the host and `path`, which starts with "/".
std::string url(const std::string& path);

}  // namespace ProductSite

}  // namespace kvn
