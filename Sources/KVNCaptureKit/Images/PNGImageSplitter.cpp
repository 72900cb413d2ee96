#include "KVNCaptureKit/Images/PNGImageSplitter.hpp"

#include <cmath>
#include <cstring>
#include <optional>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNLocalization/Lookup/TextFormat.hpp"

namespace kvn {

namespace {

constexpr std::int64_t fewestParts = 2;
constexpr std::int64_t mostParts = 4;

template <typename Lookup>
std::string describe(PNGImageSplitter::SplitError::Case errorCase, const std::string& fileName,
                     Lookup lookup) {
  using Case = PNGImageSplitter::SplitError::Case;
  switch (errorCase) {
    case Case::invalidParts: return lookup("分割数が不正です。", {});
    case Case::cropFailed: return lookup("画像の分割範囲を作成できませんでした。", {});
    case Case::encodeFailed:
      return lookup("%@ を PNG として保存できませんでした。", {TextArgument(fileName)});
    case Case::sourceUnreadable: return lookup("元画像を読み込めませんでした。", {});
  }
  return {};
}

std::optional<Bitmap> decodeSource(const std::filesystem::path& source) {
  if (!CaptureImageResourcePolicy::inspect(source)) return std::nullopt;
  std::vector<std::uint8_t> data;
  try {
    data = BoundedFileReader::read(source, CaptureImageResourcePolicy::maximumFileBytes);
  } catch (...) {
    return std::nullopt;
  }
  return CaptureImageDecoder::decode(
      data, {CaptureImageResourcePolicy::maximumPixelWidth,
             CaptureImageResourcePolicy::maximumPixelHeight,
             CaptureImageResourcePolicy::maximumPixelCount});
}

std::optional<Bitmap> cropRows(const Bitmap& image, std::int64_t top, std::int64_t height) {
  if (top < 0 || height < 1 || top + height > image.height()) return std::nullopt;
  auto band = Bitmap::make(image.width(), height, static_cast<std::int64_t>(image.byteCount()));
  if (!band) return std::nullopt;
  std::memcpy(band->data(), image.row(top), band->byteCount());
  return band;
}

}  // namespace

PNGImageSplitter::SplitError::SplitError(Case errorCase, std::int64_t number, std::string fileName)
    : case_(errorCase), number_(number), fileName_(std::move(fileName)) {
  message_ = describe(case_, fileName_, [](std::string_view key, std::vector<TextArgument> args) {
    return TextFormat::format(key, args, icu::Locale("ja"));
  });
}

PNGImageSplitter::SplitError PNGImageSplitter::SplitError::invalidParts(std::int64_t parts) {
  return SplitError(Case::invalidParts, parts, {});
}
PNGImageSplitter::SplitError PNGImageSplitter::SplitError::cropFailed(std::int64_t index) {
  return SplitError(Case::cropFailed, index, {});
}
PNGImageSplitter::SplitError PNGImageSplitter::SplitError::encodeFailed(std::string fileName) {
  return SplitError(Case::encodeFailed, 0, std::move(fileName));
}
PNGImageSplitter::SplitError PNGImageSplitter::SplitError::sourceUnreadable() {
  return SplitError(Case::sourceUnreadable, 0, {});
}

std::string PNGImageSplitter::SplitError::description() const {
  return describe(case_, fileName_, [](std::string_view key, std::vector<TextArgument> args) {
    return KVNLocalization::localizedText(KVNLocalization::resourceBundle(),
                                          KVNLocalization::activeLocale(), {}, key, args);
  });
}

std::vector<PNGImageSplitter::Output> PNGImageSplitter::split(
    const std::filesystem::path& source, const std::filesystem::path& outputDirectory,
    std::int64_t parts, const FileNameProvider& fileName, FileManager& fileManager) {
  if (parts < fewestParts || parts > mostParts) throw SplitError::invalidParts(parts);
  const auto image = decodeSource(source);
  if (!image || image->isEmpty()) throw SplitError::sourceUnreadable();
  const std::int64_t width = image->width();
  const std::int64_t height = image->height();
  std::vector<Output> outputs;
  for (std::int64_t index = 1; index <= parts; ++index) {
    const auto top = static_cast<std::int64_t>(
        std::floor(static_cast<double>(index - 1) * static_cast<double>(height) / parts));
    const auto bottom = static_cast<std::int64_t>(
        std::floor(static_cast<double>(index) * static_cast<double>(height) / parts));
    const std::int64_t bandHeight = std::max<std::int64_t>(1, bottom - top);
    const auto band = cropRows(*image, top, bandHeight);
    if (!band) throw SplitError::cropFailed(index);
    const std::string name = fileName(index, parts);
    const std::filesystem::path target = outputDirectory / name;
    const auto encoded = CaptureImageEncoder::encodePNG(*band);
    if (!encoded) throw SplitError::encodeFailed(name);
    try {
      AtomicFileIO::write(std::span<const std::uint8_t>(*encoded), target, fileManager);
    } catch (...) {
      // The write's own error is replaced by the one that names the band's file.
      throw SplitError::encodeFailed(name);
    }
    outputs.push_back({target, index, parts, width, bandHeight});
  }
  return outputs;
}

}  // namespace kvn
