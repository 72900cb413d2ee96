/*
 * Picks one of a generation's extra-width images and converts the pair to and from JSON, leaving
 * the contents of each image record to CaptureVariant.
 */
#include "KVNCore/Records/CaptureVariants.hpp"

namespace kvn {

std::optional<CaptureVariant> CaptureVariants::variant(ResponsiveWidth width) const {
  switch (width.caseValue()) {
    case ResponsiveWidth::Case::tablet:
      return tablet;
    case ResponsiveWidth::Case::sp:
      return sp;
    case ResponsiveWidth::Case::pc:
      break;
  }
  // Standing after the switch instead of under a default label, this also covers a value outside
  // the listed cases, and a newly added width can still draw a compiler warning.
  return std::nullopt;
}

JSON CaptureVariants::toJSON() const {
  return JSON{
      {"tablet", tablet ? tablet->toJSON() : JSON(nullptr)},
      {"sp", sp ? sp->toJSON() : JSON(nullptr)},
  };
}

CaptureVariants CaptureVariants::fromJSON(const JSON& value, const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  return CaptureVariants{
      .tablet = reader.optional<CaptureVariant>("tablet", CaptureVariant::fromJSON),
      .sp = reader.optional<CaptureVariant>("sp", CaptureVariant::fromJSON),
  };
}

}  // namespace kvn
