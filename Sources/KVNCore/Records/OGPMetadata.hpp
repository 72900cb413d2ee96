#pragma once

#include <optional>
#include <string>

#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

// The Open Graph and Twitter card fields read from a page. An absent field and an empty text
// are different states; the record keeps whatever text it was given.
struct OGPMetadata {
  std::optional<std::string> ogTitle{};
  std::optional<std::string> ogDescription{};
  std::optional<std::string> ogImage{};
  std::optional<std::string> ogType{};
  std::optional<std::string> ogUrl{};
  std::optional<std::string> twitterCard{};
  std::optional<std::string> twitterTitle{};
  std::optional<std::string> twitterDescription{};
  std::optional<std::string> twitterImage{};

  // True when all nine fields are absent.
  bool isEmpty() const;

  bool operator==(const OGPMetadata&) const = default;

  // All nine keys, absent fields as null.
  JSON toJSON() const;
  // Each key may be missing, null or a string; any other value fails with a type mismatch.
  static OGPMetadata fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
