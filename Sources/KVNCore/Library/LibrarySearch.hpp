#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// Filters the loaded items by the search text typed in the main window. Pure, safe on any
// thread, and changes nothing.
//
// An item matches when its title, URL, description or extracted body text contains the query,
// ignoring letter case (full Unicode case folding) and sensitive to everything else: accents
// and character width count, while canonically equivalent forms (a precomposed accented letter
// and its decomposed form) match each other. A match never begins or ends inside a character
// as the user sees it, so "cafe" does not find "café" written with a combining accent. Tags,
// generation notes, labels and Open Graph texts are not searched.
namespace LibrarySearch {

// The items that match the query with white space and line breaks removed from both ends, in
// their given order; all items, unchanged, when nothing is left of the query.
std::vector<ItemMetadata> filter(const std::vector<ItemMetadata>& items, std::string_view query);

// Whether one item matches the query as given (not trimmed); an empty query matches nothing.
bool matches(const ItemMetadata& item, std::string_view query);

// The two steps of every comparison above, for callers that prepare the searched texts once
// (LibrarySearchIndex):
//
// The form in which texts are compared: letter case folded, then canonically composed, as UTF-8.
// A text ICU cannot read is returned as it is, so that a search still runs over its bytes.
std::string comparisonForm(std::string_view text);
// Whether `query` occurs in `text`, both in comparison form, without the match beginning or
// ending inside a character as the user sees it. An empty query occurs nowhere.
bool comparisonFormContains(std::string_view text, std::string_view query);

}  // namespace LibrarySearch

}  // namespace kvn
