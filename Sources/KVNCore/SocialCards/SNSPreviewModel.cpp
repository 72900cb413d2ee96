/*
 * Builds a link card by trying metadata fields in order of preference and taking the first
 * non-empty one. X looks at its own fields before the Open Graph ones; the other services share
 * one branch that ignores the Twitter fields. Title, description and image are chosen
 * independently, so one card can mix sources.
 */
#include "KVNCore/SocialCards/SNSPreviewModel.hpp"

#include <initializer_list>

#include "KVNCore/URL/URLComponents.hpp"

namespace kvn::SNSPreviewModel {

namespace {

// The first candidate that is present and has at least one character; no trimming.
std::optional<std::string> firstNonEmpty(
    std::initializer_list<const std::optional<std::string>*> candidates) {
  for (const std::optional<std::string>* candidate : candidates) {
    if (*candidate && !(*candidate)->empty()) return **candidate;
  }
  return std::nullopt;
}

std::optional<std::string> hostOf(const std::string& url) {
  const std::optional<URLComponents> components = URLComponents::parse(url);
  if (!components || !components->host || components->host->empty()) return std::nullopt;
  return components->host;
}

}  // namespace

SNSEffectiveCard effectiveCard(SNSPresenter presenter, const ItemMetadata& item) {
  // Every metadata candidate is absent when the item has no metadata.
  const OGPMetadata none;
  const OGPMetadata& ogp = item.ogp ? *item.ogp : none;
  SNSEffectiveCard card{.domain = domain(item)};
  if (presenter == SNSPresenter::x) {
    card.title = firstNonEmpty({&ogp.twitterTitle, &ogp.ogTitle}).value_or(item.title);
    card.description =
        firstNonEmpty({&ogp.twitterDescription, &ogp.ogDescription, &item.description});
    card.imageReference = firstNonEmpty({&ogp.twitterImage, &ogp.ogImage});
    card.xCardKind = XCardKind::resolve(ogp.twitterCard);
  } else {
    // The item's title is the last resort and is taken even when empty.
    card.title = firstNonEmpty({&ogp.ogTitle}).value_or(item.title);
    card.description = firstNonEmpty({&ogp.ogDescription, &item.description});
    card.imageReference = firstNonEmpty({&ogp.ogImage});
  }
  return card;
}

bool metaEverAcquired(const ItemMetadata& item) {
  return item.ogp.has_value() || item.description.has_value() || item.ogImage.has_value() ||
         (item.content && item.content->extractedBy == ContentExtractor::dom);
}

std::optional<std::string> domain(const ItemMetadata& item) {
  if (item.ogp && item.ogp->ogUrl) {
    // An og:url without a host, such as "/post/1", falls through to the item's own URL.
    if (std::optional<std::string> host = hostOf(*item.ogp->ogUrl)) return host;
  }
  return hostOf(item.url);
}

}  // namespace kvn::SNSPreviewModel
