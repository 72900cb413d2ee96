#pragma once

#include <filesystem>
#include <span>
#include <system_error>

namespace kvn {

// Writes a whole file so that readers see either the old or the new content, never a mix:
// the bytes go to a ".tmp-<uuid>" file beside the target, are flushed with fsync, renamed over
// the target, and the folder is flushed too. The folder must exist. On failure the temporary
// file is removed and the target is left as it was.
std::error_code writeFileAtomically(const std::filesystem::path& target,
                                    std::span<const std::byte> bytes,
                                    unsigned mode = 0644);

// A random UUID text in the canonical lower-case 8-4-4-4-12 form.
std::string makeUUIDString();

}  // namespace kvn
