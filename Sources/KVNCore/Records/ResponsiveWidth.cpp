/*
 * Maps each capture width to its display text, its fallback sizes and its settings keys, by
 * switching on the case or by appending the raw text to a fixed prefix.
 */
#include "KVNCore/Records/ResponsiveWidth.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

std::string ResponsiveWidth::label() const {
  switch (caseValue()) {
    case Case::pc:
      return "PC";
    case Case::tablet:
      return KVNLocalization::text("タブレット");
    case Case::sp:
      return KVNLocalization::text("スマホ");
  }
  // Reached only for a value outside the three enumerators, which then counts as PC here and in
  // the two size switches below.
  return "PC";
}

std::string ResponsiveWidth::labelWithPoints(std::int64_t points) const {
  return KVNLocalization::text("%@（%lldpx）", {label(), points});
}

int ResponsiveWidth::defaultPoints() const {
  switch (caseValue()) {
    case Case::pc:
      return 1280;
    case Case::tablet:
      return 768;
    case Case::sp:
      return 390;
  }
  return 1280;
}

int ResponsiveWidth::defaultViewportHeight() const {
  switch (caseValue()) {
    case Case::pc:
      return 900;
    case Case::tablet:
      return 1024;
    case Case::sp:
      return 844;
  }
  return 900;
}

std::string ResponsiveWidth::pointsKey() const {
  // The tablet width gives "KVNWidthPoints-tablet", so changing a raw text also changes the key.
  return "KVNWidthPoints-" + std::string(rawValue());
}

std::string ResponsiveWidth::viewportHeightKey() const {
  return "KVNViewportHeight-" + std::string(rawValue());
}

}  // namespace kvn
