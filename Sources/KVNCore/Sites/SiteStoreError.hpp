#pragma once

#include <exception>
#include <string>

namespace kvn {

// The site store's own failures. Failures of the platform (folder creation, open, status, JSON
// parsing and writing, record decoding) and of the atomic writer pass through as their own
// exceptions. Two errors are equal when their case and payload are.
class SiteStoreError : public std::exception {
 public:
  enum class Case {
    siteNotDictionary,
    unsafeDomain,
    domainMismatch,
    siteTooLarge,
    invalidSite,
  };

  // The file's JSON is not an object; carries the domain exactly as the caller gave it.
  static SiteStoreError siteNotDictionary(std::string domain);
  // The domain cannot name a site folder, or a folder or file on the way is not what it must be.
  static SiteStoreError unsafeDomain();
  // The file's "domain" is not the folder's name in another letter case.
  static SiteStoreError domainMismatch();
  // The file cannot be read within its size limit, or the record to write exceeds it.
  static SiteStoreError siteTooLarge();
  // The file's bytes nest too deep, or its object breaks a data limit.
  static SiteStoreError invalidSite();

  Case errorCase() const { return case_; }
  // The domain of `siteNotDictionary`, else empty.
  const std::string& domain() const { return domain_; }

  // The user-facing message in the display language.
  std::string description() const;

  // The Japanese message, for logs and diagnostics.
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const SiteStoreError& other) const {
    return case_ == other.case_ && domain_ == other.domain_;
  }

 private:
  SiteStoreError(Case errorCase, std::string domain);

  Case case_;
  std::string domain_;
  std::string message_;
};

}  // namespace kvn
