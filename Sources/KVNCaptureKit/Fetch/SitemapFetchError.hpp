#pragma once

#include <exception>
#include <string>

namespace kvn {

// Why a sitemap discovery found nothing to offer. Two errors are equal when their case and
// payload are.
class SitemapFetchError : public std::exception {
 public:
  enum class Case {
    invalidDomain,
    noSitemapFound,
    localAddressRefused,
    timedOut,
  };

  // The domain text does not parse as a URL; carries it exactly as it was passed in.
  static SitemapFetchError invalidDomain(std::string text);
  // No page location was found in any sitemap, for whatever reason.
  static SitemapFetchError noSitemapFound();
  // No page location was found, and a sitemap or robots.txt was not fetched because its host
  // or address is local or private, which automatic fetches never reach.
  static SitemapFetchError localAddressRefused();
  // No page location was found, and a fetch timed out or the discovery's time limit ran out.
  static SitemapFetchError timedOut();

  Case errorCase() const { return case_; }
  // The domain text of `invalidDomain`, else empty.
  const std::string& text() const { return text_; }

  // The user-facing message in the display language.
  std::string errorDescription() const;

  // The Japanese message, for logs and diagnostics.
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const SitemapFetchError& other) const {
    return case_ == other.case_ && text_ == other.text_;
  }

 private:
  SitemapFetchError(Case errorCase, std::string text);

  Case case_;
  std::string text_;
  std::string message_;
};

}  // namespace kvn
