#pragma once

#include <optional>
#include <string>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/SocialCards/SNSEffectiveCard.hpp"
#include "KVNCore/SocialCards/SNSPresenter.hpp"

namespace kvn {

// How the social services build their link cards from an item's stored sharing metadata. Every
// function reads one item value and returns values: nothing is stored, fetched or decoded, and
// any thread may call them.
namespace SNSPreviewModel {

// The card `presenter` would build for `item`. A value counts when it is present and not empty
// (a value of spaces counts); the Open Graph and Twitter values count only when the item has
// metadata at all.
// - X: title from twitter:title, og:title, else the item's title; description from
//   twitter:description, og:description, then the item's meta description; image from
//   twitter:image, then og:image; the layout from twitter:card.
// - The others: title from og:title, else the item's title; description from og:description,
//   then the item's meta description; image from og:image only; no layout.
// The domain of every card is domain(item).
SNSEffectiveCard effectiveCard(SNSPresenter presenter, const ItemMetadata& item);

// Whether page metadata was ever read for the item: it has Open Graph metadata, a meta
// description (an empty one counts), a saved Open Graph image, or text extracted from the
// page's document. Without any, the preview says so and has nothing to lint.
bool metaEverAcquired(const ItemMetadata& item);

// The host the cards show as the site: og:url's host when it parses with a non-empty host,
// else the item URL's host, else none. The host is taken as written (letter case kept, no port,
// no "www." removed).
std::optional<std::string> domain(const ItemMetadata& item);

}  // namespace SNSPreviewModel

}  // namespace kvn
