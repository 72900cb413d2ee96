#pragma once

#include "KVNCore/Records/OpenStringEnumeration.hpp"

namespace kvn {

struct ContentExtractorCases {
  enum class Case { unknown, dom };
  static constexpr std::array<std::pair<Case, std::string_view>, 1> namedCases{{
      {Case::dom, "dom"},
  }};
};

// The extractor that produced a page's stored text.
// Open: a stored text this version does not know is kept and written back exactly.
class ContentExtractor : public OpenStringEnumeration<ContentExtractor, ContentExtractorCases> {
 public:
  using OpenStringEnumeration::OpenStringEnumeration;

  static const ContentExtractor dom;
};

inline constexpr ContentExtractor ContentExtractor::dom{Case::dom};

}  // namespace kvn
