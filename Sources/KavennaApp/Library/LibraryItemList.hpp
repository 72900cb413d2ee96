#pragma once

#include <memory>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// One loaded item, shared and never changed. A reload or a refresh replaces the pointer in the
// view model's lists, never the record it points at, so whoever holds one keeps a valid record.
using LibraryItem = std::shared_ptr<const ItemMetadata>;

// A list of loaded items, shared and never changed: the view model's item list and every list
// derived from it. Holding one keeps its items alive across any later reload.
using LibraryItemList = std::shared_ptr<const std::vector<LibraryItem>>;

}  // namespace kvn
