/*
 * Builds the store's errors through one factory per case and words each in two ways from the same
 * case. The Japanese message is composed once in the constructor and kept, because what() returns
 * a pointer into it and may not throw. The localized text is looked up anew at each call of
 * description().
 */
#include "KVNCore/Sites/SiteStoreError.hpp"

#include <string_view>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// The Japanese key of each case; the domain of `siteNotDictionary` goes into its placeholder.
std::string_view messageKey(SiteStoreError::Case errorCase) {
  using Case = SiteStoreError::Case;
  switch (errorCase) {
    case Case::siteNotDictionary:
      return "site.json をオブジェクトとして解釈できません（domain: %@）";
    case Case::unsafeDomain:
      return "site.jsonのドメインが不正です";
    case Case::domainMismatch:
      return "site.jsonのドメインがフォルダ名と一致しません";
    case Case::siteTooLarge:
      return "site.jsonが読み込み上限を超えています";
    case Case::invalidSite:
      return "site.jsonに安全上限外のデータが含まれています";
  }
  // Reached only for a value that is none of the enumerators.
  return {};
}

// The Japanese message without a lookup; a domain may hold "%", so it is appended, never
// formatted.
std::string japaneseMessage(SiteStoreError::Case errorCase, const std::string& domain) {
  // Repeats the wording of the key above with the domain in place of "%@", so the two texts must
  // be changed together.
  if (errorCase == SiteStoreError::Case::siteNotDictionary) {
    return "site.json をオブジェクトとして解釈できません（domain: " + domain + "）";
  }
  return std::string(messageKey(errorCase));
}

}  // namespace

// Members are initialized in the order of their declaration, so message_ must stay declared last:
// it reads case_ and domain_, not the parameter already moved from.
SiteStoreError::SiteStoreError(Case errorCase, std::string domain)
    : case_(errorCase), domain_(std::move(domain)), message_(japaneseMessage(case_, domain_)) {}

SiteStoreError SiteStoreError::siteNotDictionary(std::string domain) {
  return SiteStoreError(Case::siteNotDictionary, std::move(domain));
}
SiteStoreError SiteStoreError::unsafeDomain() { return SiteStoreError(Case::unsafeDomain, {}); }
SiteStoreError SiteStoreError::domainMismatch() { return SiteStoreError(Case::domainMismatch, {}); }
SiteStoreError SiteStoreError::siteTooLarge() { return SiteStoreError(Case::siteTooLarge, {}); }
SiteStoreError SiteStoreError::invalidSite() { return SiteStoreError(Case::invalidSite, {}); }

std::string SiteStoreError::description() const {
  // Only this key has a placeholder, so only this case passes an argument.
  if (case_ == Case::siteNotDictionary) {
    return KVNLocalization::text(messageKey(case_), {domain_});
  }
  return KVNLocalization::text(messageKey(case_));
}

}  // namespace kvn
