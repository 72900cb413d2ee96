// The site registration window's back end in LibraryViewModel: registering a pasted list of pages
// as waiting for capture, and listing a site's pages from its sitemaps.

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "KVNCaptureKit/Fetch/SitemapFetcher.hpp"
#include "KVNCore/Sites/SiteMetadata.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNCore/URL/URLHostKey.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryEditQueue.hpp"
#include "KavennaApp/Library/LibrarySnapshot.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"

namespace kvn {

namespace {

// The notice of a registration, none when nothing was registered or left out.
std::optional<std::string> registrationNotice(const LibraryBulkRegistration::Result& result) {
  const auto skipped = static_cast<std::int64_t>(result.skipped.size());
  if (result.registered > 0 && skipped > 0) {
    return KVNLocalization::text(
        "ページ一括登録: %lld 件を撮影待ちに追加しました（%lld 件スキップ）。「撮影待ちを表示」から順に取り込めます。",
        {result.registered, skipped});
  }
  if (result.registered > 0) {
    return KVNLocalization::text(
        "ページ一括登録: %lld 件を撮影待ちに追加しました。「撮影待ちを表示」から順に取り込めます。",
        {result.registered});
  }
  if (skipped > 0) {
    return KVNLocalization::text(
        "ページ一括登録: 追加できるページがありませんでした（%lld 件スキップ）。", {skipped});
  }
  return std::nullopt;
}

// The site a typed domain names: the lower-cased host of the text trimmed of white space (read
// as an https address when it names no scheme), as the site records are keyed, or the trimmed
// text when it has no host.
std::string siteKey(const std::string& typed) {
  const std::string domain(UnicodeWhitespace::trimmingWhitespaceAndNewlines(typed));
  const std::string address =
      domain.find("://") != std::string::npos ? domain : "https://" + domain;
  return URLHostKey::fromURLString(address).value_or(domain);
}

}  // namespace

void LibraryViewModel::bulkRegister(std::vector<std::string> urls,
                                    std::function<void(BulkRegistrationResult)> done) {
  if (!ensureWritableForIngest()) {
    BulkRegistrationResult refused;
    const std::string reason = warningMessage_.value_or(std::string());
    for (const std::string& entry : urls) refused.skipped.try_emplace(entry, reason);
    if (done) done(std::move(refused));
    return;
  }
  const Date requestedAt = services_.clock();
  // A library loaded only up to its limit is searched in its folder instead.
  const LibraryItemList loaded = libraryLoadLimitReached_ ? nullptr : snapshot_->items();
  editQueue_->enqueue([this, store = *store_, urls = std::move(urls), requestedAt, loaded,
                       done = std::move(done)] {
    std::optional<std::vector<ItemMetadata>> known;
    if (loaded) {
      known.emplace();
      known->reserve(loaded->size());
      for (const LibraryItem& item : *loaded) known->push_back(*item);
    }
    auto result = std::make_shared<BulkRegistrationResult>(LibraryBulkRegistration::registerEntries(
        store, urls, requestedAt, known ? &*known : nullptr));
    return [this, result, done] {
      if (result->registered > 0) reload();
      // Pages added (a success) and a list of which none could be added (a notice) both go to
      // the notice slot.
      if (std::optional<std::string> notice = registrationNotice(*result)) {
        setWarningMessage(std::move(notice));
      }
      if (done) done(*result);
    };
  });
}

Task<LibraryViewModel::SitemapDiscoveryResult> LibraryViewModel::discoverSitemap(
    std::string domain, GuardedConnectionPolicy connectionPolicy) {
  const std::string key = siteKey(domain);
  std::optional<std::string> explicitSitemapURL;
  try {
    if (std::optional<SiteMetadata> site = siteStore_->loadSite(key)) {
      explicitSitemapURL = site->sitemapUrl;
    }
  } catch (const std::exception&) {
    // A record that cannot be read only loses its sitemap URL.
  }
  // A named local: GCC 12 destroys a temporary inside a co_await expression twice.
  Task<SitemapDiscovery> discovery =
      SitemapFetcher::discover(key, std::move(explicitSitemapURL), std::move(connectionPolicy));
  std::optional<SitemapFetchError> failure;
  try {
    SitemapDiscovery found = co_await std::move(discovery);
    co_return SitemapDiscoveryResult(std::move(found));
  } catch (const SitemapFetchError& error) {
    failure = error;
  }
  co_return SitemapDiscoveryResult(std::move(*failure));
}

}  // namespace kvn
