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

// A path that is not UTF-8 text is stored as a file URI, whose percent-escapes carry any byte;
// other paths keep their plain form, which readers of older files expect.
constexpr std::string_view kFileURIPrefix = "file://";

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

// True when the text can stand in the JSON file: nlohmann writes UTF-8 only and throws on
// anything else.
bool isWritableText(std::string_view text) {
  try {
    (void)nlohmann::json(std::string(text)).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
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

bool UserDefaults::persistLocked() const {
  try {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : values_) json[key] = jsonFromValue(value);
    const std::string text = json.dump(2) + "\n";
    AtomicFileIO::replaceFile(std::as_bytes(std::span(text.data(), text.size())), file_,
                              kFilePermissions);
    return true;
  } catch (const std::system_error& error) {
    Logger::store().error(fmt::format("設定を保存できません: {}", error.code().message()));
  } catch (const std::exception& error) {
    Logger::store().error(fmt::format("設定を保存できません: {}", error.what()));
  }
  return false;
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

std::optional<std::filesystem::path> UserDefaults::path(std::string_view key) const {
  const auto text = string(key);
  if (!text || text->empty()) return std::nullopt;
  if (!text->starts_with(kFileURIPrefix)) return std::filesystem::path(*text);
  const GCharPtr file(g_filename_from_uri(text->c_str(), nullptr, nullptr));
  if (!file) return std::nullopt;
  return std::filesystem::path(file.get());
}

bool UserDefaults::setPath(std::string_view key, const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (isWritableText(bytes) && !bytes.starts_with(kFileURIPrefix)) return setString(key, bytes);
  const GCharPtr uri(g_filename_to_uri(bytes.c_str(), nullptr, nullptr));
  if (!uri || bytes.find('\0') != std::string::npos) {
    Logger::store().error(fmt::format("このパスは設定に保存できません: {}", key));
    return false;
  }
  return setString(key, uri.get());
}

std::optional<UserDefaults::Bytes> UserDefaults::data(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto* b = std::get_if<Bytes>(&*v)) return *b;
  return std::nullopt;
}

bool UserDefaults::set(std::string_view key, Value value) {
  const auto* text = std::get_if<std::string>(&value);
  if (!isWritableText(key) || (text && !isWritableText(*text))) {
    Logger::store().error(fmt::format("UTF-8 ではない設定値を保存しません: {}",
                                      isWritableText(key) ? key : "(UTF-8 ではないキー)"));
    return false;
  }
  try {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    return persistLocked();
  } catch (const std::exception& error) {
    Logger::store().error(fmt::format("設定を保存できません: {}", error.what()));
    return false;
  }
}

bool UserDefaults::remove(std::string_view key) {
  try {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return true;
    values_.erase(it);
    return persistLocked();
  } catch (const std::exception& error) {
    Logger::store().error(fmt::format("設定を保存できません: {}", error.what()));
    return false;
  }
}

}  // namespace kvn
