#pragma once

#include "KVNCore/Records/OpenStringEnumeration.hpp"

namespace kvn {

struct TagOriginCases {
  enum class Case { unknown, autoRule, manual };
  static constexpr std::array<std::pair<Case, std::string_view>, 2> namedCases{{
      {Case::autoRule, "auto-rule"},
      {Case::manual, "manual"},
  }};
};

// Where a tag of an item came from: an automatic rule of earlier versions or the user.
// Open: a stored text this version does not know is kept and written back exactly.
class TagOrigin : public OpenStringEnumeration<TagOrigin, TagOriginCases> {
 public:
  using OpenStringEnumeration::OpenStringEnumeration;

  static const TagOrigin autoRule;
  static const TagOrigin manual;
};

inline constexpr TagOrigin TagOrigin::autoRule{Case::autoRule};
inline constexpr TagOrigin TagOrigin::manual{Case::manual};

}  // namespace kvn
