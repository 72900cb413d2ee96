/*
 * Forms each legal page address on its first request and returns a reference that stays valid
 * until the program ends.
 */
#include "KavennaApp/Settings/LegalTexts.hpp"

#include "KavennaApp/Services/ProductSite.hpp"

namespace kvn::LegalTexts {

const std::string& privacyPolicyURL() {
  static const std::string url = ProductSite::url("/legal/privacy.html");
  return url;
}

const std::string& termsOfUseURL() {
  static const std::string url = ProductSite::url("/legal/terms.html");
  return url;
}

}  // namespace kvn::LegalTexts
