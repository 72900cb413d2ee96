#pragma once

#include "KVNPlatform/ClosedStringEnumeration.hpp"

namespace kvn {

// The palette reduction that makes the light variant of a capture image. Only the quality
// setting is here so far; the settings store and the image encoder exchange it by raw text.
struct PNGQuantizer {
  PNGQuantizer() = delete;

  struct QualityCases {
    enum class Case { high, standard, eco };
    static constexpr std::array<std::pair<Case, std::string_view>, 3> namedCases{{
        {Case::high, "high"},
        {Case::standard, "standard"},
        {Case::eco, "eco"},
    }};
  };

  // How much colour error a palette may cause before the lossless PNG is kept instead.
  // Stored in the user defaults by its raw text. Closed: an unknown text is no value.
  // `allCases` holds every quality, in the order high, standard, eco.
  class Quality : public ClosedStringEnumeration<Quality, QualityCases> {
   public:
    using ClosedStringEnumeration::ClosedStringEnumeration;

    static const Quality high;
    static const Quality standard;
    static const Quality eco;
  };
};

inline constexpr PNGQuantizer::Quality PNGQuantizer::Quality::high{Case::high};
inline constexpr PNGQuantizer::Quality PNGQuantizer::Quality::standard{Case::standard};
inline constexpr PNGQuantizer::Quality PNGQuantizer::Quality::eco{Case::eco};

}  // namespace kvn
