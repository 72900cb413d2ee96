#pragma once

#include <optional>
#include <string>

#include "KVNCore/SocialCards/XCardKind.hpp"

namespace kvn {

// What one social service would show for an item's link, as read from the item's stored
// metadata. The texts are the page's own, unchanged: whoever shows them shows them as plain
// text.
struct SNSEffectiveCard {
  // Never absent: the item's title when the metadata names none (which may be empty).
  std::string title;
  std::optional<std::string> description;
  // The image the page names for the card, as written (a URL text, never resolved or fetched).
  std::optional<std::string> imageReference;
  // The X layout; set on the card for X only.
  std::optional<XCardKind> xCardKind;
  // The host shown as the site's name.
  std::optional<std::string> domain;

  bool operator==(const SNSEffectiveCard&) const = default;
};

}  // namespace kvn
