#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "KVNPlatform/Files/TrashFolder.hpp"

namespace kvn {

class FileManager;

// How a move to the Trash ended that moved the entry.
enum class TrashMove {
  // The entry, its info file and the folders that changed have reached the medium.
  flushed,
  // The entry is in the Trash, but a flush after the move failed: a power cut may still undo
  // the move and put the entry back where it was.
  notYetFlushed,
};

// Moves entries into a Trash of the freedesktop Trash standard through a FileManager, so that
// every step can be watched and failed by tests.
namespace TrashWriter {

// The Trash folders an entry at `entry` may go to, in the order tried: `home` (the user's own
// Trash, which may be a link to a folder of the user's elsewhere) when it lies on the entry's
// file system and the entry is not already in it, then the Trash folders at `volumeTop`, the
// top of the entry's volume (TrashFolder::ofVolumeAt).
std::vector<TrashFolder> destinationsFor(const std::filesystem::path& entry,
                                         const std::optional<TrashFolder>& home,
                                         const std::filesystem::path& volumeTop);

// Moves the entry at `entry` (an absolute, normal path) into the first of `trashes` it can be
// renamed into, in an order that a power cut at any point leaves the entry where it was or in
// the Trash with the complete info file that restores it: the Trash's missing folders are made
// and flushed; the info file is created exclusively under a name free in both the "info" and
// the "files" folder (the entry's own, else a numbered one), written and flushed, and its folder
// flushed; only then is the entry moved, and the "files" folder and the folder the entry left
// are flushed.
//
// A Trash on another file system gives way to the next one. A Trash folder, its "files" or its
// "info" that is a link or another user's is refused: a volume's ".Trash/<uid>" then gives way
// to the next one, any other refusal is thrown, with nothing moved. A failure before the move
// removes the info file again and throws, with the entry in its place. A failed flush after
// the move is logged and reported as notYetFlushed. Failures are thrown as std::system_error
// carrying the errno value.
TrashMove move(FileManager& files, const std::filesystem::path& entry,
               const std::vector<TrashFolder>& trashes);

}  // namespace TrashWriter

}  // namespace kvn
