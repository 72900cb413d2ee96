#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
// Every change is written to disk at once, atomically, and then reported to the observers of
// this object. Reads see the values of this object; a new object (a new process) reads the file
// again.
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

  void set(std::string_view key, Value value);
  void setString(std::string_view key, std::string value) { set(key, Value(std::move(value))); }
  void setInteger(std::string_view key, std::int64_t value) { set(key, Value(value)); }
  void setNumber(std::string_view key, double value) { set(key, Value(value)); }
  void setBoolean(std::string_view key, bool value) { set(key, Value(value)); }
  void setData(std::string_view key, Bytes value) { set(key, Value(std::move(value))); }
  void remove(std::string_view key);

  const std::filesystem::path& filePath() const { return file_; }

  // Called with the key after each set and each removal of a present key, once the change is
  // stored, on the thread that made it and outside the store's lock. An observer stays as long
  // as the handle `observeChanges` returns for it.
  using ChangeObserver = std::function<void(std::string_view key)>;
  using ChangeObservation = std::shared_ptr<const ChangeObserver>;
  [[nodiscard]] ChangeObservation observeChanges(ChangeObserver observer);

 private:
  void load();
  void persistLocked() const;
  void reportChange(std::string_view key);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, Value, std::less<>> values_;
  std::vector<std::weak_ptr<const ChangeObserver>> observers_;
};

}  // namespace kvn
