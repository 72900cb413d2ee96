#include "KVNCore/Text/ColorHash.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace kvn::ColorHash {

namespace {

// FNV-1a, 64-bit: the published offset basis and prime.
constexpr std::uint64_t kFNVOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFNVPrime = 0x100000001b3ULL;

// Saturation and lightness of every host colour: light enough for dark text, muted enough that
// many colours side by side stay calm.
constexpr double kSaturation = 0.45;
constexpr double kLightness = 0.62;

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = kFNVOffsetBasis;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFNVPrime;
  }
  return hash;
}

// Full Unicode lower-case mapping, the same in every locale.
std::string lowercased(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(
      text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

double hueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6.0) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2.0) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6;
  return p;
}

int byteValue(double channel) { return static_cast<int>(std::round(channel * 255)); }

}  // namespace

std::string hexColor(std::string_view host) {
  const std::uint64_t hash = fnv1a(lowercased(host));
  const double hue = static_cast<double>(hash % 360) / 360.0;
  const double l = kLightness;
  const double s = kSaturation;
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  const double red = hueToChannel(p, q, hue + 1.0 / 3.0);
  const double green = hueToChannel(p, q, hue);
  const double blue = hueToChannel(p, q, hue - 1.0 / 3.0);
  return fmt::format("#{:02x}{:02x}{:02x}", byteValue(red), byteValue(green), byteValue(blue));
}

}  // namespace kvn::ColorHash
