#include "KVNPlatform/Defaults/UserDefaults.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <glib.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"

namespace kvn {

namespace {

// Byte values are stored as {"$data": "<base64>"}, the one tagged form in the file; every other
// JSON type maps to itself.
constexpr const char* kDataTag = "$data";

// A settings file larger than this is not a settings file; refuse to read it rather than load
// something unbounded at start-up.
constexpr std::uintmax_t kMaximumFileBytes = 16 * 1024 * 1024;

// Settings may name private folders and accounts; only their owner reads or writes them.
constexpr std::filesystem::perms kFilePermissions =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

std::optional<UserDefaults::Value> valueFromJSON(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::string:
      return UserDefaults::Value(json.get<std::string>());
    case nlohmann::json::value_t::boolean:
      return UserDefaults::Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return UserDefaults::Value(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      auto v = json.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(INT64_MAX)) return UserDefaults::Value(static_cast<double>(v));
      return UserDefaults::Value(static_cast<std::int64_t>(v));
    }
    case nlohmann::json::value_t::number_float:
      return UserDefaults::Value(json.get<double>());
    case nlohmann::json::value_t::object: {
      auto it = json.find(kDataTag);
      if (json.size() == 1 && it != json.end() && it->is_string()) {
        gsize length = 0;
        const std::string& text = it->get_ref<const std::string&>();
        const GFreePtr<guchar> decoded(g_base64_decode(text.c_str(), &length));
        UserDefaults::Bytes bytes(decoded.get(), decoded.get() + length);
        return UserDefaults::Value(std::move(bytes));
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

nlohmann::json jsonFromValue(const UserDefaults::Value& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, UserDefaults::Bytes>) {
          const GCharPtr encoded(g_base64_encode(v.data(), v.size()));
          return nlohmann::json{{kDataTag, std::string(encoded.get())}};
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no NaN or infinity; such a value is not storable and becomes null.
          if (!std::isfinite(v)) return nullptr;
          return v;
        } else {
          return v;
        }
      },
      value);
}

}  // namespace

std::filesystem::path UserDefaults::standardFilePath() {
  if (const char* override = std::getenv("KVN_DEFAULTS_FILE"); override && *override) {
    return override;
  }
  return std::filesystem::path(g_get_user_config_dir()) / "kavenna" / "defaults.json";
}

UserDefaults& UserDefaults::standard() {
  static UserDefaults* shared = new UserDefaults(standardFilePath());
  return *shared;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

void UserDefaults::load() {
  std::error_code error;
  auto size = std::filesystem::file_size(file_, error);
  if (error) return;
  if (size > kMaximumFileBytes) {
    Logger::store().error(fmt::format("設定ファイルが大きすぎるため読み込みません ({} bytes)", size));
    return;
  }
  std::ifstream in(file_, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto json = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    Logger::store().error("設定ファイルを読み込めません（JSON オブジェクトではありません）");
    return;
  }
  for (auto& [key, value] : json.items()) {
    if (auto v = valueFromJSON(value)) values_.emplace(key, std::move(*v));
  }
}

void UserDefaults::persistLocked() const {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, value] : values_) json[key] = jsonFromValue(value);
  const std::string text = json.dump(2) + "\n";
  try {
    AtomicFileIO::replaceFile(std::as_bytes(std::span(text.data(), text.size())), file_,
                              kFilePermissions);
  } catch (const std::system_error& error) {
    Logger::store().error(fmt::format("設定を保存できません: {}", error.code().message()));
  } catch (const std::exception& error) {
    Logger::store().error(fmt::format("設定を保存できません: {}", error.what()));
  }
}

std::optional<UserDefaults::Value> UserDefaults::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool UserDefaults::contains(std::string_view key) const { return object(key).has_value(); }

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto* i = std::get_if<std::int64_t>(&*v)) return *i;
  if (auto* d = std::get_if<double>(&*v)) {
    // 2^63 as a double: values from here on do not fit into a signed 64-bit integer.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -kLimit && *d < kLimit) {
      return static_cast<std::int64_t>(*d);
    }
  }
  return std::nullopt;
}

std::optional<double> UserDefaults::number(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&*v)) return *d;
  return std::nullopt;
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto* b = std::get_if<bool>(&*v)) return *b;
  return std::nullopt;
}

std::optional<UserDefaults::Bytes> UserDefaults::data(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto* b = std::get_if<Bytes>(&*v)) return *b;
  return std::nullopt;
}

void UserDefaults::set(std::string_view key, Value value) {
  {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    persistLocked();
  }
  reportChange(key);
}

void UserDefaults::remove(std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    persistLocked();
  }
  reportChange(key);
}

UserDefaults::ChangeObservation UserDefaults::observeChanges(ChangeObserver observer) {
  auto observation = std::make_shared<const ChangeObserver>(std::move(observer));
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
  observers_.push_back(observation);
  return observation;
}

void UserDefaults::reportChange(std::string_view key) {
  std::vector<ChangeObservation> observers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : observers_) {
      if (auto observer = weak.lock()) observers.push_back(std::move(observer));
    }
  }
  // Called without the lock, so that an observer may read and write the store.
  for (const auto& observer : observers) (*observer)(key);
}

}  // namespace kvn
