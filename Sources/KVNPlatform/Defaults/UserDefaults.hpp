#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace kvn {

// The user's persistent key-value settings: one JSON file that keeps text, integer, double,
// boolean and byte values apart (25000 and "25000" are different values). An absent key means
// "use the default", which callers apply in code; nothing here knows defaults.
//
// Every change is written to disk at once, atomically. Reads see the values of this object;
// a new object (a new process) reads the file again.
class UserDefaults {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Value = std::variant<std::string, std::int64_t, double, bool, Bytes>;

  // The process-wide store in $XDG_CONFIG_HOME/kavenna/defaults.json. Setting the environment
  // variable KVN_DEFAULTS_FILE to a path uses that file instead (tests, second profiles).
  static UserDefaults& standard();
  static std::filesystem::path standardFilePath();

  // A store backed by the given file; a missing or unreadable file starts empty.
  explicit UserDefaults(std::filesystem::path file);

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

 private:
  void load();
  bool persistLocked() const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, Value, std::less<>> values_;
};

}  // namespace kvn
