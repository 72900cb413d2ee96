#pragma once

#include <cstdint>
#include <string_view>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KavennaApp/Library/LibraryItemEdit.hpp"

namespace kvn {

// The record keeping after a capture was stored: ending the item's wait and due reminder, and
// deleting the generations beyond the configured number. They call the store only, so they run
// on the library's edit worker; none of them reports to the user.
namespace CaptureBookkeeping {

// Clears the due reminder of the item's schedule (the rule and the rest of the schedule stay)
// and its capture-waiting mark. Saves only when either was set; a failed save still reads the
// record back, so the caller shows what is stored.
LibraryItemEdit::Result clearCaptureWaiting(const LibraryStore& store, std::string_view id);

// Deletes, from a fresh load of the item, the oldest succeeded generations beyond the newest
// `keep` that are not locked; failed and locked generations neither go nor count. A generation
// that cannot be deleted is passed over. Nothing for a `keep` of 0 or below. Returns the number
// of generations deleted.
std::int64_t pruneGenerations(const LibraryStore& store, std::string_view id, std::int64_t keep);

}  // namespace CaptureBookkeeping

}  // namespace kvn
