#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNPlatform/Files/TrashFolder.hpp"

namespace kvn::test {

// A FileManager that makes the real calls and records every change of the disk below one folder
// (the library), so that a test can ask which states a power cut at any point could leave on a
// file system that does not order metadata (vfat, exFAT, ext2, many network and FUSE file
// systems). On such a file system an operation reaches the medium only when something flushes
// it: the content of a file when the file is flushed, the creation, renaming or removal of an
// entry when the folder holding it is flushed. Anything not yet flushed may be lost, each
// operation on its own, and a file whose entry reached the medium before its content may be
// found empty or cut (as ext4 leaves a new file whose blocks were not yet allocated). A move to
// the Trash is recorded step by step, as the file manager makes it.
class CrashSimulatingFileManager : public FileManager {
 public:
  enum class Kind { makeFolder, writeFile, flushFile, flushFolder, rename, unlink, removeTree };

  // One recorded change; paths are relative to the watched folder.
  struct Operation {
    Kind kind;
    std::filesystem::path path;
    std::filesystem::path to;  // the destination of a rename
    std::string bytes;         // the content of a write
  };

  explicit CrashSimulatingFileManager(std::filesystem::path root) : root_(std::move(root)) {}

  const std::vector<Operation>& operations() const { return operations_; }

  void createDirectories(const std::filesystem::path& folder) override {
    std::vector<std::filesystem::path> missing;
    std::filesystem::path prefix;
    for (const auto& part : relative(folder)) {
      prefix /= part;
      if (!std::filesystem::exists(std::filesystem::symlink_status(root_ / prefix))) {
        missing.push_back(prefix);
      }
    }
    FileManager::createDirectories(folder);
    for (const auto& made : missing) record({Kind::makeFolder, made});
  }
  void createDirectory(const std::filesystem::path& folder,
                       std::filesystem::perms permissions = std::filesystem::perms::all) override {
    FileManager::createDirectory(folder, permissions);
    record({Kind::makeFolder, relative(folder)});
  }
  void writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes,
                 std::filesystem::perms permissions = defaultFilePermissions,
                 FileCreation creation = FileCreation::replacing) override {
    FileManager::writeFile(path, bytes, permissions, creation);
    record({Kind::writeFile, relative(path), {}, textOf(bytes)});
  }
  void synchronizeFile(const std::filesystem::path& path) override {
    if (leftOut(path)) return;
    FileManager::synchronizeFile(path);
    record({Kind::flushFile, relative(path)});
  }
  void synchronizeDirectoryBestEffort(const std::filesystem::path& folder) override {
    if (leftOut(folder)) return;
    FileManager::synchronizeDirectoryBestEffort(folder);
    record({Kind::flushFolder, relative(folder)});
  }
  void synchronizeDirectory(const std::filesystem::path& folder) override {
    if (leftOut(folder)) return;
    FileManager::synchronizeDirectory(folder);
    record({Kind::flushFolder, relative(folder)});
  }
  void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
    FileManager::moveReplacing(from, to);
    record({Kind::rename, relative(from), relative(to)});
  }
  void moveExclusive(const std::filesystem::path& from, const std::filesystem::path& to) override {
    FileManager::moveExclusive(from, to);
    // A move out of the watched folder (into a Trash that is not watched) is seen as a removal.
    if (!isWatched(to)) {
      record({Kind::removeTree, relative(from)});
      return;
    }
    record({Kind::rename, relative(from), relative(to)});
  }
  void removeFile(const std::filesystem::path& path) override {
    FileManager::removeFile(path);
    record({Kind::unlink, relative(path)});
  }
  void removeItem(const std::filesystem::path& path) override {
    FileManager::removeItem(path);
    record({Kind::removeTree, relative(path)});
  }
  void copyItem(const std::filesystem::path&, const std::filesystem::path&) override {
    ADD_FAILURE() << "copyItem is not simulated";
  }

  void createDirectoryAt(const RootFolder& root, const std::filesystem::path& path) override {
    FileManager::createDirectoryAt(root, path);
    record({Kind::makeFolder, relative(root.pathOf(path))});
  }
  void writeFileAt(const RootFolder& root, const std::filesystem::path& path,
                   std::span<const std::byte> bytes,
                   std::filesystem::perms permissions = defaultFilePermissions) override {
    FileManager::writeFileAt(root, path, bytes, permissions);
    record({Kind::writeFile, relative(root.pathOf(path)), {}, textOf(bytes)});
  }
  void synchronizeFileAt(const RootFolder& root, const std::filesystem::path& path) override {
    FileManager::synchronizeFileAt(root, path);
    record({Kind::flushFile, relative(root.pathOf(path))});
  }
  void synchronizeDirectoryBestEffortAt(const RootFolder& root,
                                        const std::filesystem::path& path) override {
    FileManager::synchronizeDirectoryBestEffortAt(root, path);
    record({Kind::flushFolder, relative(root.pathOf(path))});
  }
  void moveReplacingAt(const RootFolder& root, const std::filesystem::path& from,
                       const std::filesystem::path& to) override {
    FileManager::moveReplacingAt(root, from, to);
    record({Kind::rename, relative(root.pathOf(from)), relative(root.pathOf(to))});
  }
  void moveExclusiveAt(const RootFolder& root, const std::filesystem::path& from,
                       const std::filesystem::path& to) override {
    FileManager::moveExclusiveAt(root, from, to);
    record({Kind::rename, relative(root.pathOf(from)), relative(root.pathOf(to))});
  }
  void removeFileAt(const RootFolder& root, const std::filesystem::path& path) override {
    FileManager::removeFileAt(root, path);
    record({Kind::unlink, relative(root.pathOf(path))});
  }
  void removeItemAt(const RootFolder& root, const std::filesystem::path& path) override {
    FileManager::removeItemAt(root, path);
    record({Kind::removeTree, relative(root.pathOf(path))});
  }

  // ---- The states a power cut can leave ----

  // A folder tree by relative path: the content of a regular file, or none for a folder.
  using Tree = std::map<std::string, std::optional<std::string>>;

  // The tree below a folder as it is on disk (links are not expected and not followed).
  static Tree readTree(const std::filesystem::path& folder) {
    Tree tree;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      const std::string key = std::filesystem::relative(it->path(), folder).string();
      if (it->is_directory()) {
        tree[key] = std::nullopt;
      } else {
        tree[key] = contentOf(it->path());
      }
    }
    return tree;
  }

  // Writes a tree into an existing empty folder.
  static void writeTree(const Tree& tree, const std::filesystem::path& folder) {
    for (const auto& [path, content] : tree) {  // a folder sorts before what it holds
      if (!content) {
        std::filesystem::create_directories(folder / path);
      } else {
        std::ofstream(folder / path, std::ios::binary) << *content;
      }
    }
  }

  // The distinct trees that a power cut right after the first `crashPoint` recorded operations
  // can leave, starting from `initial`: every operation not yet flushed dropped at once, each one
  // dropped on its own, and none dropped; and, for each write whose content was not flushed,
  // its file found empty or cut to half its content, alone and with every other operation not
  // yet flushed dropped.
  std::vector<Tree> crashStates(const Tree& initial, std::size_t crashPoint) const {
    std::vector<std::size_t> unflushed;
    for (std::size_t index = 0; index < crashPoint; ++index) {
      if (!isFlushed(index, crashPoint)) unflushed.push_back(index);
    }
    const std::set<std::size_t> all(unflushed.begin(), unflushed.end());
    std::set<Tree> states;
    states.insert(replay(initial, crashPoint, {}, {}));
    states.insert(replay(initial, crashPoint, all, {}));
    for (std::size_t index : unflushed) states.insert(replay(initial, crashPoint, {index}, {}));
    for (std::size_t index : unflushed) {
      const Operation& write = operations_[index];
      if (write.kind != Kind::writeFile ||
          flushedLater(index, crashPoint, Kind::flushFile, write.path)) {
        continue;
      }
      std::set<std::size_t> others = all;
      others.erase(index);
      for (const std::string& torn : {std::string(), write.bytes.substr(0, write.bytes.size() / 2)}) {
        states.insert(replay(initial, crashPoint, {}, {{index, torn}}));
        states.insert(replay(initial, crashPoint, others, {{index, torn}}));
      }
    }
    return {states.begin(), states.end()};
  }

  // Moves entries only into `trash`: the user's Trash in a watched folder, or a volume's Trash,
  // which the file manager chooses only on a file system other than the home folder's, which a
  // test cannot mount.
  void trashInto(TrashFolder trash) { trash_ = std::move(trash); }

  // Leaves out every flush of a file or folder beneath `folder` (the folder included), as a
  // careless writer would, so that a test can show that its check catches what is then lost.
  void leaveOutFlushesBelow(std::filesystem::path folder) {
    flushesLeftOutBelow_ = std::move(folder);
  }
  // Leaves out the flushes of this one file or folder only.
  void leaveOutFlushOf(std::filesystem::path path) { flushLeftOut_ = std::move(path); }

  // Marks the end of one step of a workload (one call whose return the user sees): a power cut
  // from here on finds the step reported.
  void markReported() { marks_.push_back(operations_.size()); }

  // Calls `visit` once for each distinct state that a power cut at any point of the recorded
  // operations can leave, starting from `initial`, with the number of steps marked reported
  // before that point.
  void forEachCrashState(const Tree& initial,
                         const std::function<void(const Tree&, std::size_t)>& visit) const {
    std::set<std::pair<Tree, std::size_t>> seen;
    for (std::size_t crashPoint = 0; crashPoint <= operations_.size(); ++crashPoint) {
      const auto reported = static_cast<std::size_t>(std::count_if(
          marks_.begin(), marks_.end(), [&](std::size_t mark) { return mark <= crashPoint; }));
      for (const Tree& state : crashStates(initial, crashPoint)) {
        if (seen.insert({state, reported}).second) visit(state, reported);
      }
    }
  }

 protected:
  std::vector<TrashFolder> trashesFor(const std::filesystem::path& path) override {
    if (trash_) return {*trash_};
    return FileManager::trashesFor(path);
  }

 private:
  static std::string contentOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  bool leftOut(const std::filesystem::path& path) const {
    if (!flushLeftOut_.empty() && path == flushLeftOut_) return true;
    if (flushesLeftOutBelow_.empty()) return false;
    const std::filesystem::path inside = path.lexically_relative(flushesLeftOutBelow_);
    return !inside.empty() && *inside.begin() != "..";
  }

  bool isWatched(const std::filesystem::path& path) const {
    const std::filesystem::path inside = path.lexically_relative(root_);
    return !inside.empty() && inside != "." && *inside.begin() != "..";
  }

  static std::string textOf(std::span<const std::byte> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // The path relative to the watched folder; empty for the folder itself.
  std::filesystem::path relative(const std::filesystem::path& path) const {
    const std::filesystem::path result = path.lexically_relative(root_);
    return result == "." ? std::filesystem::path() : result;
  }

  void record(Operation operation) { operations_.push_back(std::move(operation)); }

  // True when an operation after `index` and before `end` flushes the folder or file.
  bool flushedLater(std::size_t index, std::size_t end, Kind kind,
                    const std::filesystem::path& path) const {
    for (std::size_t later = index + 1; later < end; ++later) {
      if (operations_[later].kind == kind && operations_[later].path == path) return true;
    }
    return false;
  }

  // True when the operation at `index` has reached the medium before `end`. A write counts as
  // reached when its file's entry and its content have; writes here always create their file.
  bool isFlushed(std::size_t index, std::size_t end) const {
    const Operation& operation = operations_[index];
    const auto folderFlushed = [&](const std::filesystem::path& path) {
      return flushedLater(index, end, Kind::flushFolder, path.parent_path());
    };
    switch (operation.kind) {
      case Kind::flushFile:
      case Kind::flushFolder:
        return true;
      case Kind::writeFile:
        return folderFlushed(operation.path) &&
               flushedLater(index, end, Kind::flushFile, operation.path);
      case Kind::rename:
        return folderFlushed(operation.path) && folderFlushed(operation.to);
      default:
        return folderFlushed(operation.path);
    }
  }

  static bool isInside(const std::string& path, const std::filesystem::path& folder) {
    const std::string prefix = folder.string() + "/";
    return path == folder.string() || path.starts_with(prefix);
  }

  static void removeSubtree(Tree& tree, const std::filesystem::path& path) {
    std::erase_if(tree, [&](const auto& entry) { return isInside(entry.first, path); });
  }

  static bool isFolder(const Tree& tree, const std::filesystem::path& path) {
    if (path.empty()) return true;
    const auto found = tree.find(path.string());
    return found != tree.end() && !found->second;
  }

  // Applies the first `end` operations but the dropped ones, with the writes in `torn` leaving
  // the content given there. An operation whose prerequisite was dropped (a write into a folder
  // that was never made) does nothing, as on the medium.
  Tree replay(Tree tree, std::size_t end, const std::set<std::size_t>& dropped,
              const std::map<std::size_t, std::string>& torn) const {
    for (std::size_t index = 0; index < end; ++index) {
      if (dropped.contains(index)) continue;
      const Operation& operation = operations_[index];
      const std::string path = operation.path.string();
      switch (operation.kind) {
        case Kind::makeFolder:
          if (isFolder(tree, operation.path.parent_path()) && !tree.contains(path)) {
            tree[path] = std::nullopt;
          }
          break;
        case Kind::writeFile:
          if (isFolder(tree, operation.path.parent_path())) {
            const auto cut = torn.find(index);
            tree[path] = cut != torn.end() ? cut->second : operation.bytes;
          }
          break;
        case Kind::rename: {
          if (!tree.contains(path) || !isFolder(tree, operation.to.parent_path())) break;
          Tree moved;
          for (const auto& [entry, content] : tree) {
            if (isInside(entry, operation.path)) {
              moved[operation.to.string() + entry.substr(path.size())] = content;
            }
          }
          removeSubtree(tree, operation.path);
          removeSubtree(tree, operation.to);
          tree.merge(moved);
          break;
        }
        case Kind::unlink:
          tree.erase(path);
          break;
        case Kind::removeTree:
          removeSubtree(tree, operation.path);
          break;
        case Kind::flushFile:
        case Kind::flushFolder:
          break;
      }
    }
    return tree;
  }

  std::filesystem::path root_;
  std::vector<Operation> operations_;
  std::vector<std::size_t> marks_;
  std::optional<TrashFolder> trash_;
  std::filesystem::path flushesLeftOutBelow_;
  std::filesystem::path flushLeftOut_;
};

}  // namespace kvn::test
