#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNPlatform/Base/Date.hpp"

namespace kvn {

// Registers a pasted list of page URLs as waiting for capture: each entry is checked and handed
// to the library store, which makes the page's item when there is none. Calls the store only, so
// it runs on the library's edit worker; one entry's failure never stops the others.
namespace LibraryBulkRegistration {

// What a registration did.
struct Result {
  // Pages newly put on the capture-waiting list (new items, or items newly marked).
  std::int64_t registered = 0;
  // The entries left out, each with its reason text in the display language. A refused entry
  // is keyed by the text as it was passed; the others by their prepared text. Blank lines,
  // comment lines and repeats of a page already met are neither registered nor listed.
  std::map<std::string, std::string> skipped;

  bool operator==(const Result&) const = default;
};

// The text an entry is registered under: trimmed of white space and line breaks, with
// "https://" put in front when it names no scheme ("://").
std::string preparedText(const std::string& entry);

// True for an entry that is no page but a comment of the pasted list: its trimmed text starts
// with "#". A URL never does, so no page can be lost this way.
bool isCommentLine(const std::string& entry);

// Registers the entries in order, all with the one waiting time `requestedAt`. `knownItems` is
// the library as loaded, in which the store looks for each page's item; null makes the store
// search the library folder itself (a library loaded only up to its limit).
Result registerEntries(const LibraryStore& store, const std::vector<std::string>& entries,
                       Date requestedAt, const std::vector<ItemMetadata>* knownItems);

}  // namespace LibraryBulkRegistration

}  // namespace kvn
