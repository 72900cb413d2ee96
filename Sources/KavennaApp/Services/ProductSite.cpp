#include "KavennaApp/Services/ProductSite.hpp"

namespace kvn::ProductSite {

const std::string& host() {
  static const std::string value = KVN_PRODUCT_HOST;
  return value;
}

std::string url(const std::string& path) { return "https://" + host() + path; }

}  // namespace kvn::ProductSite
