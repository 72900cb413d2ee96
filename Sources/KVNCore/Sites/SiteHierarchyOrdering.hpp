#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// Puts the pages of one site into the order of its URL hierarchy: the root first, a path
// before the paths beneath it (depth first), siblings in natural name order ("page2" before
// "page10"), pages with the same path by their query, and pages with the same path and query by
// their title. Every text comparison is the localized standard comparison, a strict weak
// ordering, so the order is well defined. Only `url` and `title` are read. Pure; safe on any
// thread.
namespace SiteHierarchyOrdering {

// A copy of the items, stably sorted by precedes(): items of which neither precedes the other
// keep their input order.
std::vector<ItemMetadata> sorted(const std::vector<ItemMetadata>& items);

// True when `left` comes strictly before `right`.
bool precedes(const ItemMetadata& left, const ItemMetadata& right);

// The path of a URL text, percent-decoded as UTF-8 and split at "/" with empty pieces dropped
// (an encoded slash splits too). A text the URL parser refuses is one component, the whole
// text; a path whose escapes do not decode to UTF-8 is split in its encoded form.
std::vector<std::string> pathComponents(std::string_view url);

// The query of a URL text, percent-decoded as UTF-8 (in its encoded form when that fails);
// empty when there is none, when it is empty, or when the parser refuses the text.
std::string query(std::string_view url);

}  // namespace SiteHierarchyOrdering

}  // namespace kvn
