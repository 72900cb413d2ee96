#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/DecodingError.hpp"

namespace kvn {

// A generic JSON value. nlohmann keeps integers and floating-point numbers apart, and its
// objects are maps with sorted keys, so files are written with sorted keys.
using JSON = nlohmann::json;

namespace KVNJSON {

// Arrays under these keys, at any depth, are merged element by element by a stable key.
extern const std::set<std::string, std::less<>> stableKeyedArrayKeys;

// Merges the freshly encoded record (`known`) into the object read from the same file
// (`preserved`), so that keys and array elements written by a newer version survive a save.
// A null in `known` replaces the stored value. Never fails.
JSON mergePreservingUnknownFields(const JSON& preserved, const JSON& known);

// The parts of the merge, exposed for tests.
JSON mergeArrays(const JSON& preserved, const JSON& known, std::string_view key);
JSON mergeStableKeyedArray(const JSON& preserved, const JSON& known, std::string_view key);
std::optional<std::string> stableElementKey(const JSON& element, std::string_view arrayKey);

// The stored form of a date, and its reading; the failure text is the record decoders' own.
JSON encodeDate(Date date);
JSON encodeOptionalDate(const std::optional<Date>& date);
Date decodeDate(const JSON& value, const std::string& codingPath);

// Text of the decoding failure for a date string neither reader accepts.
inline constexpr std::string_view kUnreadableDatePrefix = "ISO 8601 日時として解釈できません: ";

// Encoding helper: an optional value as itself or JSON null.
template <typename T>
JSON optionalValue(const std::optional<T>& value) {
  return value ? JSON(*value) : JSON(nullptr);
}

// Reads the fields of one JSON object with the decoders' shared rules:
// - a required field that is missing or null fails with keyNotFound/valueNotFound;
// - a value of the wrong JSON type fails with typeMismatch, also for optional fields;
// - integers accept JSON integers and floating-point numbers with a whole value in range;
//   doubles accept any number; booleans accept only true and false;
// - dates are strings read by KVNDateFormat (see decodeDate).
class JSONObjectReader {
 public:
  // Fails with typeMismatch when `value` is not an object.
  JSONObjectReader(const JSON& value, std::string codingPath);

  const JSON& object() const { return object_; }
  const std::string& codingPath() const { return codingPath_; }
  std::string pathFor(std::string_view key) const;

  // The value under the key, or null when the key is missing or holds JSON null.
  const JSON* present(std::string_view key) const;

  std::string requiredString(std::string_view key) const;
  std::optional<std::string> optionalString(std::string_view key) const;
  std::int64_t requiredInt(std::string_view key) const;
  std::optional<std::int64_t> optionalInt(std::string_view key) const;
  double requiredDouble(std::string_view key) const;
  std::optional<double> optionalDouble(std::string_view key) const;
  bool requiredBool(std::string_view key) const;
  std::optional<bool> optionalBool(std::string_view key) const;
  Date requiredDate(std::string_view key) const;
  std::optional<Date> optionalDate(std::string_view key) const;

  // Nested records: `decode(value, codingPath)` builds the record or throws DecodingError.
  template <typename T, typename Decode>
  T required(std::string_view key, Decode decode) const {
    return decode(requirePresent(key), pathFor(key));
  }
  template <typename T, typename Decode>
  std::optional<T> optional(std::string_view key, Decode decode) const {
    const JSON* value = present(key);
    if (!value) return std::nullopt;
    return decode(*value, pathFor(key));
  }
  // An array of records; missing or null gives an empty list when `required` is false.
  template <typename T, typename Decode>
  std::vector<T> array(std::string_view key, Decode decode, bool required) const {
    const JSON* value = required ? &requirePresent(key) : present(key);
    std::vector<T> result;
    if (!value) return result;
    if (!value->is_array()) throw typeMismatch(key, "array");
    result.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
      result.push_back(decode((*value)[i], pathFor(key) + "[" + std::to_string(i) + "]"));
    }
    return result;
  }

  const JSON& requirePresent(std::string_view key) const;
  DecodingError typeMismatch(std::string_view key, std::string_view expected) const;

 private:
  const JSON& object_;
  std::string codingPath_;
};

// Free readers of single values, for array elements and nested decoders.
std::int64_t decodeInt(const JSON& value, const std::string& codingPath);
double decodeDouble(const JSON& value, const std::string& codingPath);
std::string decodeString(const JSON& value, const std::string& codingPath);

}  // namespace KVNJSON

}  // namespace kvn
