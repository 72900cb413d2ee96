/*
 * Merges a freshly encoded JSON record into its stored form without losing unknown keys, and turns
 * single JSON values into C++ values or a DecodingError. The merge is recursive: objects go key by
 * key through mergePreservingUnknownFields, arrays through mergeArrays, and arrays under the
 * stable keys are paired by the text stableElementKey builds. For reading, JSONObjectReader finds
 * a key, builds its path and hands the value to the free decode functions. The reader holds only a
 * reference to its object, so the JSON must outlive it.
 */
#include "KVNCore/Records/KVNJSON.hpp"

#include <cmath>
#include <deque>
#include <map>

#include "KVNCore/Records/KVNDateFormat.hpp"

namespace kvn::KVNJSON {

// The transparent std::less<> lets contains() take a string_view without building a string. A key
// added here also needs a branch in stableElementKey: without one no element gets a key, and each
// is taken from `known` without its stored unknown fields.
const std::set<std::string, std::less<>> stableKeyedArrayKeys = {"captures", "videos", "tags"};

// Starts from a copy of the stored object and lets `known` win key by key. A key merely absent
// from `known` keeps its stored value, so a field is cleared by writing null, not by leaving it
// out.
JSON mergePreservingUnknownFields(const JSON& preserved, const JSON& known) {
  JSON result = preserved.is_object() ? preserved : JSON::object();
  if (!known.is_object()) return result;
  for (const auto& [key, value] : known.items()) {
    auto stored = result.find(key);
    // `stored` points into `result`. The merged value is built completely before it is assigned,
    // so the recursion never reads a half-replaced object.
    if (value.is_object() && stored != result.end() && stored->is_object()) {
      *stored = mergePreservingUnknownFields(*stored, value);
    } else if (value.is_array() && stored != result.end() && stored->is_array()) {
      *stored = mergeArrays(*stored, value, key);
    } else {
      // Taken for new keys, plain values, null, and a value whose kind differs from the stored
      // one; nothing of the old value remains.
      result[key] = value;
    }
  }
  return result;
}

// The result has the length and order of `known`. Outside the stable keys elements pair by
// position: stored [{"a":1,"x":9},{"a":2}] with known [{"a":5}] gives [{"a":5,"x":9}], and the
// second stored element is dropped.
JSON mergeArrays(const JSON& preserved, const JSON& known, std::string_view key) {
  if (stableKeyedArrayKeys.contains(key)) return mergeStableKeyedArray(preserved, known, key);
  JSON result = JSON::array();
  for (std::size_t i = 0; i < known.size(); ++i) {
    const JSON& element = known[i];
    if (i < preserved.size() && element.is_object() && preserved[i].is_object()) {
      result.push_back(mergePreservingUnknownFields(preserved[i], element));
    } else {
      result.push_back(element);
    }
  }
  return result;
}

// Pairs by key, so reordering does not mix up unknown fields. With stored A, B and known B, C, the
// result is B with its stored extras, then C as given; A is dropped, which lets a removed element
// stay removed.
JSON mergeStableKeyedArray(const JSON& preserved, const JSON& known, std::string_view key) {
  // Stored elements by element key, in stored order: the n-th known element with a key takes
  // the n-th stored element with that key.
  std::map<std::string, std::deque<const JSON*>> queues;
  for (const JSON& element : preserved) {
    if (!element.is_object()) continue;
    if (auto elementKey = stableElementKey(element, key)) {
      // The pointers refer to elements of `preserved`, which must not change while the queues are
      // in use.
      queues[*elementKey].push_back(&element);
    }
  }
  JSON result = JSON::array();
  for (const JSON& element : known) {
    if (element.is_object()) {
      if (auto elementKey = stableElementKey(element, key)) {
        auto queue = queues.find(*elementKey);
        if (queue != queues.end() && !queue->second.empty()) {
          const JSON* stored = queue->second.front();
          // Each stored element is used once. If three known elements share a key that two stored
          // ones have, the third is added as it is.
          queue->second.pop_front();
          result.push_back(mergePreservingUnknownFields(*stored, element));
          continue;
        }
      }
    }
    result.push_back(element);
  }
  return result;
}

// The prefix keeps the kinds of key apart, so a path never matches a date of the same text. Dates
// are compared as text: the same moment written with another offset is a different key.
std::optional<std::string> stableElementKey(const JSON& element, std::string_view arrayKey) {
  if (!element.is_object()) return std::nullopt;
  auto stringField = [&](const char* name) -> const std::string* {
    auto it = element.find(name);
    if (it == element.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
  };
  if (arrayKey == "captures") {
    if (auto* path = stringField("path")) return "path:" + *path;
    if (auto* capturedAt = stringField("capturedAt")) return "capturedAt:" + *capturedAt;
    return std::nullopt;
  }
  if (arrayKey == "videos") {
    // A video is one file: keyed by its path, so a replaced video of the same width does not
    // inherit the old file's unknown keys. Elements without a path text fall back to the width.
    if (auto* path = stringField("path")) return "path:" + *path;
    auto it = element.find("width");
    if (it == element.end() || !it->is_number_integer()) return std::nullopt;
    // nlohmann parses a non-negative integer as unsigned, while one made from an int64_t is
    // signed. Both branches must give the same text, so that a parsed 390 and an encoded 390 both
    // become "width:390".
    if (it->is_number_unsigned()) return "width:" + std::to_string(it->get<std::uint64_t>());
    return "width:" + std::to_string(it->get<std::int64_t>());
  }
  if (arrayKey == "tags") {
    if (auto* name = stringField("name")) return "name:" + *name;
    return std::nullopt;
  }
  return std::nullopt;
}

JSON encodeDate(Date date) { return KVNDateFormat::string(date); }

JSON encodeOptionalDate(const std::optional<Date>& date) {
  return date ? encodeDate(*date) : JSON(nullptr);
}

Date decodeDate(const JSON& value, const std::string& codingPath) {
  if (!value.is_string()) {
    throw DecodingError(DecodingError::Kind::typeMismatch, codingPath,
                        "expected a date string");
  }
  const auto& text = value.get_ref<const std::string&>();
  if (auto date = KVNDateFormat::date(text)) return *date;
  throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath,
                      std::string(kUnreadableDatePrefix) + text);
}

// Accepts 12 and 12.0 as 12; 12.5 fails with dataCorrupted, and the text "12" with typeMismatch.
std::int64_t decodeInt(const JSON& value, const std::string& codingPath) {
  if (value.is_number_integer()) {
    // Must come before get<std::int64_t>(), which would turn an unsigned value above INT64_MAX
    // into a negative number.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath,
                          "number does not fit into a 64-bit integer");
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^63: the first double beyond the signed 64-bit range.
    constexpr double kLimit = 9223372036854775808.0;
    // INT64_MAX has no exact double and would round up to 2^63, so the upper bound is exclusive;
    // -2^63 is exact and allowed. Casting a double outside this range is undefined behaviour.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -kLimit && d < kLimit) {
      return static_cast<std::int64_t>(d);
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath,
                        "number is not a whole 64-bit integer");
  }
  throw DecodingError(DecodingError::Kind::typeMismatch, codingPath, "expected an integer");
}

double decodeDouble(const JSON& value, const std::string& codingPath) {
  if (value.is_number()) return value.get<double>();
  throw DecodingError(DecodingError::Kind::typeMismatch, codingPath, "expected a number");
}

std::string decodeString(const JSON& value, const std::string& codingPath) {
  if (value.is_string()) return value.get<std::string>();
  throw DecodingError(DecodingError::Kind::typeMismatch, codingPath, "expected a string");
}

JSONObjectReader::JSONObjectReader(const JSON& value, std::string codingPath)
    : object_(value), codingPath_(std::move(codingPath)) {
  // The parameter has already been moved from here, so the error must use the member codingPath_.
  if (!value.is_object()) {
    throw DecodingError(DecodingError::Kind::typeMismatch, codingPath_, "expected an object");
  }
}

// The key "path" under "captures[2]" gives "captures[2].path"; at the root, where the path is
// empty, it gives just "path".
std::string JSONObjectReader::pathFor(std::string_view key) const {
  if (codingPath_.empty()) return std::string(key);
  return codingPath_ + "." + std::string(key);
}

// The pointer leads into the object being read and is valid only while that object is unchanged.
const JSON* JSONObjectReader::present(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

const JSON& JSONObjectReader::requirePresent(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end()) {
    throw DecodingError(DecodingError::Kind::keyNotFound, pathFor(key), "required key is missing");
  }
  if (it->is_null()) {
    throw DecodingError(DecodingError::Kind::valueNotFound, pathFor(key), "required value is null");
  }
  return *it;
}

DecodingError JSONObjectReader::typeMismatch(std::string_view key, std::string_view expected) const {
  return DecodingError(DecodingError::Kind::typeMismatch, pathFor(key),
                       "expected " + std::string(expected));
}

std::string JSONObjectReader::requiredString(std::string_view key) const {
  return decodeString(requirePresent(key), pathFor(key));
}

std::optional<std::string> JSONObjectReader::optionalString(std::string_view key) const {
  const JSON* value = present(key);
  if (!value) return std::nullopt;
  return decodeString(*value, pathFor(key));
}

std::int64_t JSONObjectReader::requiredInt(std::string_view key) const {
  return decodeInt(requirePresent(key), pathFor(key));
}

std::optional<std::int64_t> JSONObjectReader::optionalInt(std::string_view key) const {
  const JSON* value = present(key);
  if (!value) return std::nullopt;
  return decodeInt(*value, pathFor(key));
}

double JSONObjectReader::requiredDouble(std::string_view key) const {
  return decodeDouble(requirePresent(key), pathFor(key));
}

std::optional<double> JSONObjectReader::optionalDouble(std::string_view key) const {
  const JSON* value = present(key);
  if (!value) return std::nullopt;
  return decodeDouble(*value, pathFor(key));
}

bool JSONObjectReader::requiredBool(std::string_view key) const {
  const JSON& value = requirePresent(key);
  if (!value.is_boolean()) throw typeMismatch(key, "a boolean");
  return value.get<bool>();
}

std::optional<bool> JSONObjectReader::optionalBool(std::string_view key) const {
  const JSON* value = present(key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) throw typeMismatch(key, "a boolean");
  return value->get<bool>();
}

Date JSONObjectReader::requiredDate(std::string_view key) const {
  return decodeDate(requirePresent(key), pathFor(key));
}

// Only a missing or null value gives none; a date text that cannot be read still throws.
std::optional<Date> JSONObjectReader::optionalDate(std::string_view key) const {
  const JSON* value = present(key);
  if (!value) return std::nullopt;
  return decodeDate(*value, pathFor(key));
}

}  // namespace kvn::KVNJSON
