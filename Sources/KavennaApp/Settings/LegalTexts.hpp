#pragma once

#include <string>

namespace kvn {

// The addresses of the privacy policy and the terms of use on the product's web site, formed
// once, on first use.
namespace LegalTexts {

// "https://<product host>/legal/privacy.html".
const std::string& privacyPolicyURL();
// "https://<product host>/legal/terms.html".
const std::string& termsOfUseURL();

}  // namespace LegalTexts

}  // namespace kvn
