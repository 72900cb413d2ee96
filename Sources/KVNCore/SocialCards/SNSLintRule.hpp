#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/SocialCards/SNSLintWarning.hpp"

namespace kvn {

// The lint of an item's sharing metadata: what is missing or would spoil the link cards. Pure:
// any thread may call it, and it keeps nothing.
namespace SNSLintRule {

// The services' large cards are drawn for a 1.91 : 1 image of at least this size.
inline constexpr std::int64_t recommendedImageWidth = 1200;
inline constexpr std::int64_t recommendedImageHeight = 630;
// The services cut an og:description at about this many characters on a card.
inline constexpr std::int64_t ogDescriptionMaxLength = 90;
// Search results and cards show about this many characters of a meta description.
inline constexpr std::int64_t descriptionMaxLength = 120;

// The findings for `item`, in this order, at most one per step:
// 1. og:title missing (warning); 2. og:description missing (warning);
// 3. og:image missing (error), otherwise its saved copy could not be opened
//    (`ogImageSaved` false; info), otherwise the saved copy's size, when both sides are known,
//    below 1200 × 630 (warning);
// 4. og:description longer than 90 characters (warning);
// 5. the item's meta description longer than 120 characters (warning);
// 6. twitter:card missing (info), otherwise not one of the two X layouts (info).
// A value is missing when the item has no metadata, the field is absent or it is empty (a
// space is a value). Lengths count user-perceived characters. Messages are in the display
// language, with the numbers and the twitter:card value as arguments.
std::vector<SNSLintWarning> lint(const ItemMetadata& item, bool ogImageSaved,
                                 std::optional<std::int64_t> ogImagePixelWidth,
                                 std::optional<std::int64_t> ogImagePixelHeight);

}  // namespace SNSLintRule

}  // namespace kvn
