#pragma once

#include "KVNCore/Records/OpenStringEnumeration.hpp"

namespace kvn {

struct CaptureFormatCases {
  enum class Case { unknown, png };
  static constexpr std::array<std::pair<Case, std::string_view>, 1> namedCases{{
      {Case::png, "png"},
  }};
};

// The file format of a captured image; its raw text is also the image file's extension.
// Open: a stored text this version does not know is kept and written back exactly.
class CaptureFormat : public OpenStringEnumeration<CaptureFormat, CaptureFormatCases> {
 public:
  using OpenStringEnumeration::OpenStringEnumeration;

  static const CaptureFormat png;
};

inline constexpr CaptureFormat CaptureFormat::png{Case::png};

}  // namespace kvn
