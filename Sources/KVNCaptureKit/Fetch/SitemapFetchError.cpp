#include "KVNCaptureKit/Fetch/SitemapFetchError.hpp"

#include <string_view>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// The Japanese key of each case. The domain text of `invalidDomain` may hold "%" or anything
// else the user typed, so it is appended after the lookup, never formatted into it.
std::string_view messageKey(SitemapFetchError::Case errorCase) {
  switch (errorCase) {
    case SitemapFetchError::Case::invalidDomain:
      return "ドメインを URL として解釈できません: ";
    case SitemapFetchError::Case::noSitemapFound:
      return "sitemap が見つかりませんでした（robots.txt の Sitemap 行・/sitemap.xml を確認）";
    case SitemapFetchError::Case::localAddressRefused:
      return "ローカル・プライベートネットワークのアドレスには自動で接続しないため、sitemap を取得しませんでした";
    case SitemapFetchError::Case::timedOut:
      return "sitemap の取得が制限時間内に終わりませんでした（サイトの応答が遅すぎます）";
  }
  return {};
}

}  // namespace

SitemapFetchError::SitemapFetchError(Case errorCase, std::string text)
    : case_(errorCase), text_(std::move(text)) {
  message_ = std::string(messageKey(case_));
  if (case_ == Case::invalidDomain) message_ += text_;
}

SitemapFetchError SitemapFetchError::invalidDomain(std::string text) {
  return SitemapFetchError(Case::invalidDomain, std::move(text));
}

SitemapFetchError SitemapFetchError::noSitemapFound() {
  return SitemapFetchError(Case::noSitemapFound, {});
}

SitemapFetchError SitemapFetchError::localAddressRefused() {
  return SitemapFetchError(Case::localAddressRefused, {});
}

SitemapFetchError SitemapFetchError::timedOut() { return SitemapFetchError(Case::timedOut, {}); }

std::string SitemapFetchError::errorDescription() const {
  std::string description = KVNLocalization::text(messageKey(case_));
  if (case_ == Case::invalidDomain) description += text_;
  return description;
}

}  // namespace kvn
