#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kvn {

// The palette reduction that makes the light variant of a capture image. Only the quality
// setting is here so far; the settings store and the image encoder exchange it by raw text.
struct PNGQuantizer {
  PNGQuantizer() = delete;

  // How much colour error a palette may cause before the lossless PNG is kept instead.
  // Stored in the user defaults by its raw text. Closed: an unknown text is no value.
  class Quality {
   public:
    enum class Case { high, standard, eco };

    static const Quality high;
    static const Quality standard;
    static const Quality eco;
    // Every quality, in the order high, standard, eco.
    static const std::array<Quality, 3> allCases;

    constexpr Quality(Case value) : case_(value) {}

    // The quality whose raw text is exactly `rawValue` (case-sensitive, no trimming); none for
    // any other text.
    static std::optional<Quality> fromRawValue(std::string_view rawValue);

    constexpr Case caseValue() const { return case_; }
    // "high", "standard" or "eco".
    std::string_view rawValue() const;

    constexpr bool operator==(const Quality&) const = default;

   private:
    Case case_;
  };
};

inline constexpr PNGQuantizer::Quality PNGQuantizer::Quality::high{Case::high};
inline constexpr PNGQuantizer::Quality PNGQuantizer::Quality::standard{Case::standard};
inline constexpr PNGQuantizer::Quality PNGQuantizer::Quality::eco{Case::eco};
inline constexpr std::array<PNGQuantizer::Quality, 3> PNGQuantizer::Quality::allCases{
    PNGQuantizer::Quality::high, PNGQuantizer::Quality::standard, PNGQuantizer::Quality::eco};

}  // namespace kvn
