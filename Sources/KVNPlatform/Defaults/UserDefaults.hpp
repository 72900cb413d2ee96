#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn {

// The user's persistent key-value settings: one JSON file that keeps text, integer, double,
// boolean and byte values apart (25000 and "25000" are different values). An absent key means
// "use the default", which callers apply in code; nothing here knows defaults.
//
// Every change is written to disk at once, atomically, and then reported to the observers of
// this object. Reads see the values of this object; a new object (a new process) reads the file
// again. Nothing here throws on a value or a file.
class UserDefaults {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Value = std::variant<std::string, std::int64_t, double, bool, Bytes>;

  // The process-wide store in $XDG_CONFIG_HOME/kavenna/defaults.json. Setting the environment
  // variable KVN_DEFAULTS_FILE to a path uses that file instead (tests, second profiles).
  static UserDefaults& standard();
  static std::filesystem::path standardFilePath();

  // Why the file that was there could not be loaded.
  struct LoadProblem {
    enum class Reason {
      // Opening or reading it failed, or it is not a regular file.
      unreadable,
      // It is larger than a settings file can be.
      tooLarge,
      // Its content is not a JSON object.
      notAnObject,
    };
    Reason reason = Reason::unreadable;
    // The system's description of a failed read, for logs and the alert; may be empty.
    std::string detail;
    // Where the file was kept, untouched; none when it could not be moved, in which case the
    // store writes nothing for the rest of its life, so the file is never overwritten.
    std::optional<std::filesystem::path> keptAside;
  };

  // A store backed by the given file. A missing file starts empty. A file that is there but
  // cannot be loaded is never overwritten: it is moved aside, through `files`, under the name
  // "<name>.unreadable-<UTC date and time>" and the store starts empty; when it cannot be
  // moved, the store keeps its values in memory only and refuses every write.
  explicit UserDefaults(std::filesystem::path file, FileManager& files = FileManager::standard());

  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The stored value of any type, or none.
  std::optional<Value> object(std::string_view key) const;
  bool contains(std::string_view key) const;

  // Typed reads: none when the key is absent or holds a value of another type.
  std::optional<std::string> string(std::string_view key) const;
  // An integer, or a double with a whole value in the 64-bit range.
  std::optional<std::int64_t> integer(std::string_view key) const;
  // Any number.
  std::optional<double> number(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<Bytes> data(std::string_view key) const;
  // A file path, byte for byte as it was stored: a text holding a "file://" URI, or a plain
  // path text. None when absent, empty, not a text or an unreadable URI.
  std::optional<std::filesystem::path> path(std::string_view key) const;

  // Stores the value and writes the file. Never throws. A key or text that is not UTF-8 cannot
  // be written to the file and is refused: it is logged and nothing changes (byte strings such
  // as file paths go in a data value or an escaped form). True when the value reached the file.
  bool set(std::string_view key, Value value);
  bool setString(std::string_view key, std::string value) { return set(key, Value(std::move(value))); }
  bool setInteger(std::string_view key, std::int64_t value) { return set(key, Value(value)); }
  bool setNumber(std::string_view key, double value) { return set(key, Value(value)); }
  bool setBoolean(std::string_view key, bool value) { return set(key, Value(value)); }
  bool setData(std::string_view key, Bytes value) { return set(key, Value(std::move(value))); }
  // Stores a file path so that any Linux path reads back byte for byte: as plain text when it
  // is UTF-8, else as a "file://" URI (which needs an absolute path; a relative one that is
  // not UTF-8 is refused and logged).
  bool setPath(std::string_view key, const std::filesystem::path& path);
  // Removes the key and writes the file; true when the file was written or the key was absent.
  bool remove(std::string_view key);

  const std::filesystem::path& filePath() const { return file_; }

  // Called with the key after each set and each removal of a present key, once the change is
  // made (and stored, unless the store refuses writes), on the thread that made it and outside
  // the store's lock. An observer stays as long as the handle `observeChanges` returns for it.
  using ChangeObserver = std::function<void(std::string_view key)>;
  using ChangeObservation = std::shared_ptr<const ChangeObserver>;
  [[nodiscard]] ChangeObservation observeChanges(ChangeObserver observer);

  // What went wrong when the file was loaded, or none when it loaded or was absent.
  const std::optional<LoadProblem>& loadProblem() const { return loadProblem_; }
  // True while nothing is written: the file could not be loaded and could not be moved aside.
  bool refusesWrites() const { return loadProblem_ && !loadProblem_->keptAside; }

 private:
  void load();
  void keepAside(LoadProblem problem, FileManager& files);
  bool persistLocked() const;
  void reportChange(std::string_view key);

  std::filesystem::path file_;
  std::optional<LoadProblem> loadProblem_;
  mutable std::mutex mutex_;
  std::map<std::string, Value, std::less<>> values_;
  std::vector<std::weak_ptr<const ChangeObserver>> observers_;
};

}  // namespace kvn
