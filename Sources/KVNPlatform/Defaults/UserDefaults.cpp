/*
 * Keeps the settings in a map under a mutex and mirrors the whole map to one JSON file. The
 * constructor loads the file once and, when that fails, tries to move it out of the way; from then
 * on reads are answered from the map alone. Typed reads go through `object`, and typed writes end
 * in `set`, which checks the text, changes the map, writes the file while still holding the lock
 * and tells the observers after letting it go. A failed write leaves the change in memory, so the
 * returned flag speaks of the file, not of the map.
 */
#include "KVNPlatform/Defaults/UserDefaults.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include <glib.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"

namespace kvn {

namespace {

// Byte values are stored as {"$data": "<base64>"}, the one tagged form in the file; every other
// JSON type maps to itself.
constexpr const char* kDataTag = "$data";

// A path that is not UTF-8 text is stored as a file URI, whose percent-escapes carry any byte;
// other paths keep their plain form, which readers of older files expect.
constexpr std::string_view kFileURIPrefix = "file://";

// A settings file larger than this is not a settings file; it is refused (and kept aside)
// rather than loaded unbounded at start-up.
constexpr std::int64_t kMaximumFileBytes = 16 * 1024 * 1024;

// Settings may name private folders and accounts; only their owner reads or writes them.
constexpr std::filesystem::perms kFilePermissions =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Gives none for null, arrays and objects other than the tagged byte form. `load` passes over such
// entries, so they are missing from the next file written.
std::optional<UserDefaults::Value> valueFromJSON(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::string:
      return UserDefaults::Value(json.get<std::string>());
    case nlohmann::json::value_t::boolean:
      return UserDefaults::Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return UserDefaults::Value(json.get<std::int64_t>());
    // The parser gives non-negative integers this type, so 25000 arrives here and is turned into
    // the signed type that `integer` looks for.
    case nlohmann::json::value_t::number_unsigned: {
      auto v = json.get<std::uint64_t>();
      // A number such as 9223372036854775808 (2^63) has no signed 64-bit form and is kept as a
      // double.
      if (v > static_cast<std::uint64_t>(INT64_MAX)) return UserDefaults::Value(static_cast<double>(v));
      return UserDefaults::Value(static_cast<std::int64_t>(v));
    }
    case nlohmann::json::value_t::number_float:
      return UserDefaults::Value(json.get<double>());
    case nlohmann::json::value_t::object: {
      auto it = json.find(kDataTag);
      // The size test keeps an object that has other keys beside the tag from being taken for
      // bytes.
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
          // The library turns a list holding one pair that starts with text into an object with
          // that key, not into an array.
          return nlohmann::json{{kDataTag, std::string(encoded.get())}};
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no NaN or infinity; such a value is not storable and becomes null.
          if (!std::isfinite(v)) return nullptr;
          // A whole double keeps its type through the file: the library writes 2.0 as "2.0" and
          // reads that back as a float.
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

// A file that could not be loaded is moved to its name with this many suffixes at most ("-2",
// "-3", …) when earlier ones are taken; more collisions than this in one second mean something
// else is wrong, and the store then refuses writes instead.
constexpr int kAsideAttempts = 20;

// The current UTC date and time as "20260301-093000", for the name a file is kept aside under.
std::string utcStamp() {
  using namespace std::chrono;
  // Date and time come from one reading of the clock, so they cannot fall on different sides of
  // midnight.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

// The problem in a few words, for the log.
std::string reasonName(const UserDefaults::LoadProblem& problem) {
  switch (problem.reason) {
    case UserDefaults::LoadProblem::Reason::unreadable:
      return "unreadable: " + problem.detail;
    case UserDefaults::LoadProblem::Reason::tooLarge:
      return "too large";
    case UserDefaults::LoadProblem::Reason::notAnObject:
      return "not a JSON object";
  }
  return {};
}

}  // namespace

std::filesystem::path UserDefaults::standardFilePath() {
  if (const char* override = std::getenv("KVN_DEFAULTS_FILE"); override && *override) {
    return override;
  }
  return std::filesystem::path(g_get_user_config_dir()) / "kavenna" / "defaults.json";
}

UserDefaults& UserDefaults::standard() {
  // Never deleted, so the reference stays good even while other static objects are being destroyed
  // at exit.
  static UserDefaults* shared = new UserDefaults(standardFilePath());
  return *shared;
}

UserDefaults::UserDefaults(std::filesystem::path file, FileManager& files)
    : file_(std::move(file)) {
  load();
  // The problem is moved out and `keepAside` puts it back with the outcome of the move, which is
  // what `refusesWrites` looks at.
  if (loadProblem_) keepAside(std::move(*loadProblem_), files);
}

// Fills `values_` or sets `loadProblem_`, and does neither when there is no file. It runs from the
// constructor only, before another thread can use the object, and so takes no lock.
void UserDefaults::load() {
  using Reason = LoadProblem::Reason;
  // Links are followed for reading: a settings file kept elsewhere through a link still loads.
  std::error_code error;
  const std::filesystem::path source = std::filesystem::canonical(file_, error);
  // A link whose target is missing gives this error too and counts as no file.
  if (error == std::errc::no_such_file_or_directory) return;
  // Other failures, such as a loop of links or a folder that may not be searched, leave open
  // whether settings exist, so they count as a problem and not as an empty store.
  if (error) {
    loadProblem_ = LoadProblem{.reason = Reason::unreadable, .detail = error.message(),
                               .keptAside = std::nullopt};
    return;
  }
  std::vector<std::uint8_t> bytes;
  try {
    // The order of the handlers matters: a system_error is also a std::exception, so the general
    // one has to come last or the system's description of the error code would be lost.
    bytes = BoundedFileReader::read(source, kMaximumFileBytes);
  } catch (const BoundedFileReaderError& refusal) {
    loadProblem_ = LoadProblem{
        .reason = refusal.errorCase() == BoundedFileReaderError::Case::maximumBytesExceeded
                      ? Reason::tooLarge
                      : Reason::unreadable,
        .detail = refusal.what(),
        .keptAside = std::nullopt};
    return;
  } catch (const std::system_error& failure) {
    loadProblem_ = LoadProblem{.reason = Reason::unreadable,
                               .detail = failure.code().message(),
                               .keptAside = std::nullopt};
    return;
  } catch (const std::exception& failure) {
    loadProblem_ = LoadProblem{
        .reason = Reason::unreadable, .detail = failure.what(), .keptAside = std::nullopt};
    return;
  }
  // Without exceptions a syntax error yields a discarded value, which is not an object, so the one
  // check below catches broken JSON as well as a top-level array.
  auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr,
                                    /*allow_exceptions=*/false);
  if (!json.is_object()) {
    loadProblem_ = LoadProblem{
        .reason = Reason::notAnObject, .detail = std::string(), .keptAside = std::nullopt};
    return;
  }
  for (auto& [key, value] : json.items()) {
    if (auto v = valueFromJSON(value)) values_.emplace(key, std::move(*v));
  }
}

// Tries one name after another until an exclusive move succeeds. For "defaults.json" the first is
// "defaults.json.unreadable-20260301-093000" and the second adds "-2".
void UserDefaults::keepAside(LoadProblem problem, FileManager& files) {
  const std::string base = file_.filename().string() + ".unreadable-" + utcStamp();
  std::string failure;
  for (int attempt = 1; attempt <= kAsideAttempts && !problem.keptAside; ++attempt) {
    const auto aside =
        file_.parent_path() / (attempt == 1 ? base : fmt::format("{}-{}", base, attempt));
    try {
      files.moveExclusive(file_, aside);
      problem.keptAside = aside;
    } catch (const std::system_error& error) {
      failure = error.code().message();
      // Only a taken name is worth another try; a folder that cannot be written would refuse the
      // next name as well.
      if (error.code() != std::errc::file_exists) break;
    } catch (const std::exception& error) {
      failure = error.what();
      break;
    }
  }
  if (problem.keptAside) {
    Logger::store().error(fmt::format("The settings file cannot be read and was kept as {} ({})",
                                      problem.keptAside->filename().string(), reasonName(problem)));
  } else {
    Logger::store().error(fmt::format(
        "The settings file cannot be read nor kept under another name, so settings are not "
        "written ({}; {})",
        reasonName(problem), failure));
  }
  // Stored after a successful move too, so that `loadProblem` still reports it; a filled
  // `keptAside` is what lets writes through.
  loadProblem_ = std::move(problem);
}

// The caller must hold `mutex_`, since this walks `values_`; the lock also puts the file writes in
// the order of the changes. `loadProblem_` does not change after construction, so `refusesWrites`
// needs no lock.
bool UserDefaults::persistLocked() const {
  if (refusesWrites()) {
    Logger::store().error(
        "Settings are not written, to keep the settings file that could not be read");
    return false;
  }
  try {
    // Starts as an explicit object, so that an empty map is written as {} and not as null, which
    // the next `load` would refuse.
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : values_) json[key] = jsonFromValue(value);
    const std::string text = json.dump(2) + "\n";
    AtomicFileIO::replaceFile(std::as_bytes(std::span(text.data(), text.size())), file_,
                              kFilePermissions);
    return true;
  } catch (const std::system_error& error) {
    Logger::store().error(fmt::format("Settings cannot be saved: {}", error.code().message()));
  } catch (const std::exception& error) {
    Logger::store().error(fmt::format("Settings cannot be saved: {}", error.what()));
  }
  return false;
}

// Returns a copy, so the caller holds nothing that points into the map once the lock is released.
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
    // The upper bound is exclusive because 2^63 is one past the largest integer, while -2^63 still
    // fits. So 3.0 gives 3, and 3.5 fails the test for a whole value and gives none.
    if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -kLimit && *d < kLimit) {
      return static_cast<std::int64_t>(*d);
    }
  }
  return std::nullopt;
}

std::optional<double> UserDefaults::number(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  // Beyond 2^53 a double cannot hold every integer, so a large one may come back rounded.
  if (auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&*v)) return *d;
  return std::nullopt;
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  // Nothing is converted: a stored 1 or "true" is not a boolean and gives none.
  if (auto* b = std::get_if<bool>(&*v)) return *b;
  return std::nullopt;
}

std::optional<std::filesystem::path> UserDefaults::path(std::string_view key) const {
  const auto text = string(key);
  if (!text || text->empty()) return std::nullopt;
  // Text without the prefix is the path itself, so a file name such as "a%20b" is not unescaped.
  if (!text->starts_with(kFileURIPrefix)) return std::filesystem::path(*text);
  const GCharPtr file(g_filename_from_uri(text->c_str(), nullptr, nullptr));
  if (!file) return std::nullopt;
  return std::filesystem::path(file.get());
}

bool UserDefaults::setPath(std::string_view key, const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (isWritableText(bytes) && !bytes.starts_with(kFileURIPrefix)) return setString(key, bytes);
  const GCharPtr uri(g_filename_to_uri(bytes.c_str(), nullptr, nullptr));
  // The conversion reads up to the first zero byte, so without the second test a path holding one
  // would be stored cut short.
  if (!uri || bytes.find('\0') != std::string::npos) {
    Logger::store().error(fmt::format("This path cannot be stored in the settings: {}", key));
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
  // Tested before the map changes: one bad text in the map would make each later dump throw, and
  // then no setting at all could be saved.
  if (!isWritableText(key) || (text && !isWritableText(*text))) {
    Logger::store().error(fmt::format("A settings value that is not UTF-8 is not stored: {}",
                                      isWritableText(key) ? key : "(a key that is not UTF-8)"));
    return false;
  }
  bool stored = false;
  try {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    stored = persistLocked();
  } catch (const std::exception& error) {
    Logger::store().error(fmt::format("Settings cannot be saved: {}", error.what()));
    // Failed writes are handled inside `persistLocked`; an exception that ends up here, such as a
    // failed allocation, is not reported to the observers.
    return false;
  }
  // Sent even when the file was not written, because reads already return the new value. Setting
  // an equal value is reported too.
  reportChange(key);
  return stored;
}

bool UserDefaults::remove(std::string_view key) {
  bool stored = false;
  try {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // Nothing is written or reported for an absent key, so even a store that refuses writes
    // answers true here.
    if (it == values_.end()) return true;
    values_.erase(it);
    stored = persistLocked();
  } catch (const std::exception& error) {
    Logger::store().error(fmt::format("Settings cannot be saved: {}", error.what()));
    return false;
  }
  reportChange(key);
  return stored;
}

// The store keeps a weak reference only, so the returned handle owns the observer, and dropping it
// ends the observation. Expired entries are swept at the next registration, not when their handle
// goes.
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
      // This takes a share of the observer for the length of the call, so one whose handle is
      // dropped meanwhile stays alive, and may still be called once.
      if (auto observer = weak.lock()) observers.push_back(std::move(observer));
    }
  }
  // Called without the lock, so that an observer may read and write the store.
  for (const auto& observer : observers) (*observer)(key);
}

}  // namespace kvn
