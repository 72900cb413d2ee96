#include "KVNCore/Library/CaptureFileNaming.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>

#include <fmt/format.h>

namespace kvn::CaptureFileNaming {

namespace {

// The first generation's files carry no number.
constexpr std::int64_t kFirstNumberedGeneration = 2;

std::string numberSuffix(std::int64_t generation) {
  if (generation < kFirstNumberedGeneration) return {};
  return fmt::format("@{}", generation);
}

// The length in bytes of the longest leading run of characters that Unicode classes as numeric
// (decimal digits of any script, fractions and other numerals).
std::size_t numericRunLength(std::string_view text) {
  std::size_t offset = 0;
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t index = 0;
  while (index < length) {
    UChar32 codePoint;
    U8_NEXT(text.data(), index, length, codePoint);
    if (codePoint < 0) break;
    if (u_getIntPropertyValue(codePoint, UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
    offset = static_cast<std::size_t>(index);
  }
  return offset;
}

}  // namespace

std::string fileName(ResponsiveWidth width, std::int64_t generation, const CaptureFormat& format) {
  return "capture-" + std::string(width.fileSuffix()) + numberSuffix(generation) + "." +
         std::string(format.rawValue());
}

std::string fileName(std::int64_t generation, const CaptureFormat& format) {
  return fileName(ResponsiveWidth::pc, generation, format);
}

std::string generationFileName(std::string_view prefix, std::int64_t generation,
                               std::string_view ext) {
  return std::string(prefix) + numberSuffix(generation) + "." + std::string(ext);
}

std::optional<std::string_view> numberRun(std::string_view fileName) {
  const std::size_t at = fileName.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = fileName.substr(at + 1);
  return rest.substr(0, numericRunLength(rest));
}

std::int64_t generation(std::string_view fileName) {
  const auto run = numberRun(fileName).value_or(std::string_view());
  if (run.empty()) return 1;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
  // The whole run must be ASCII digits: a sign, another script's digit or a fraction fails.
  if (error != std::errc() || end != run.data() + run.size()) return 1;
  return value;
}

}  // namespace kvn::CaptureFileNaming
