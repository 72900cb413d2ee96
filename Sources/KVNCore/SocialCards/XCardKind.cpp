/*
 * Picks a card layout from page text: resolve falls back to the small card, while isKnown exposes
 * unrecognised values.
 */
#include "KVNCore/SocialCards/XCardKind.hpp"

namespace kvn {

XCardKind XCardKind::resolve(const std::optional<std::string>& twitterCard) {
  if (twitterCard && *twitterCard == summaryLargeImage.rawValue()) return summaryLargeImage;
  return summary;
}

bool XCardKind::isKnown(std::string_view rawValue) {
  return fromRawValue(rawValue).has_value();
}

}  // namespace kvn
