#pragma once

#include <optional>
#include <string>

#include "KVNCore/Records/CaptureVariant.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// The tablet and smartphone images of one generation. There is no entry for the PC width: the
// PC image is the generation's own `path`.
// A plain value; build it with designated initialisers in field order.
struct CaptureVariants {
  std::optional<CaptureVariant> tablet{};
  std::optional<CaptureVariant> sp{};

  // `tablet` for the tablet width, `sp` for the smartphone width, always none for the PC width.
  std::optional<CaptureVariant> variant(ResponsiveWidth width) const;

  // True when both variants are absent.
  bool isEmpty() const { return !tablet && !sp; }

  bool operator==(const CaptureVariants&) const = default;

  // Both keys, absent variants as null.
  JSON toJSON() const;
  // Both keys may be missing or null; a variant that fails to decode fails the decoding.
  static CaptureVariants fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
