#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"

namespace kvn {

struct XCardKindCases {
  enum class Case { summary, summaryLargeImage };
  static constexpr std::array<std::pair<Case, std::string_view>, 2> namedCases{{
      {Case::summary, "summary"},
      {Case::summaryLargeImage, "summary_large_image"},
  }};
};

// The two layouts of an X link card: the small card with a square image beside the text
// ("summary") and the large card with a wide image above it ("summary_large_image").
class XCardKind : public ClosedStringEnumeration<XCardKind, XCardKindCases> {
 public:
  using ClosedStringEnumeration::ClosedStringEnumeration;

  static const XCardKind summary;
  static const XCardKind summaryLargeImage;

  // The layout X uses for a page's "twitter:card" value: the large card only for exactly
  // "summary_large_image" (no trimming, no case folding); the small card for anything else,
  // the empty text and no value included.
  static XCardKind resolve(const std::optional<std::string>& twitterCard);

  // Whether a "twitter:card" value is exactly one of the two layouts' raw values.
  static bool isKnown(std::string_view rawValue);
};

inline constexpr XCardKind XCardKind::summary{Case::summary};
inline constexpr XCardKind XCardKind::summaryLargeImage{Case::summaryLargeImage};

}  // namespace kvn
