/*
 * Cuts an image into horizontal PNG bands while it is being decoded. split opens and checks the
 * source once, then runs the decoder with a BandSink, which compresses the rows it receives and
 * hands each finished band to the caller's writer. The sink cannot throw away a band's RGB choice
 * midway, so a transparent row ends the pass and split starts another from that band. The list of
 * outputs belongs to split and is shared by the passes, so bands already written stay in it and
 * are not written again.
 */
#include "KVNCaptureKit/Images/PNGImageSplitter.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNCaptureKit/Images/ImageByteSource.hpp"
#include "KVNCaptureKit/Images/PNGStreamWriter.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNLocalization/Lookup/TextFormat.hpp"

namespace kvn {

namespace {

constexpr std::int64_t fewestParts = 2;
constexpr std::int64_t mostParts = 4;

// The lookup is a parameter so that one table of messages serves both what(), which formats the
// Japanese key itself, and description(), which looks the key up in the active locale.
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

// Band `index` (from 1) of `parts` over `height` rows: its first row and its height, at least
// one row.
std::pair<std::int64_t, std::int64_t> bandRows(std::int64_t index, std::int64_t parts,
                                               std::int64_t height) {
  // One band's bottom is the same expression as the next band's top, so bands meet without gaps.
  // Ten rows in 3 parts give tops 0, 3 and 6 and heights 3, 3 and 4.
  const auto top = static_cast<std::int64_t>(
      std::floor(static_cast<double>(index - 1) * static_cast<double>(height) / parts));
  const auto bottom = static_cast<std::int64_t>(
      std::floor(static_cast<double>(index) * static_cast<double>(height) / parts));
  // Matters only with fewer rows than parts. Two rows in 4 parts give tops 0, 0, 1 and 1, each one
  // row high, so bands share rows.
  return {top, std::max<std::int64_t>(1, bottom - top)};
}

bool isOpaqueRow(const std::uint8_t* rgba, std::int64_t width) {
  for (std::int64_t x = 0; x < width; ++x) {
    if (rgba[4 * x + 3] != 0xFF) return false;
  }
  return true;
}

// Takes the decoded rows top to bottom and turns them into bands. Rows go straight into the
// band's PNG writer; only an image with fewer rows than parts, whose bands overlap, is kept
// whole and cut at the end. A band starts as RGB; the first transparent row asks for the
// decoding to start again with that band and the ones after it as RGBA (captures are opaque,
// so this second pass is rare).
class BandSink : public CaptureImageDecoder::RowSink {
 public:
  BandSink(std::int64_t parts, std::int64_t firstBand, std::int64_t firstRGBABand,
           const PNGImageSplitter::FileNameProvider& fileName,
           const PNGImageSplitter::BandWriter& write, std::vector<PNGImageSplitter::Output>& outputs,
           std::stop_token stop)
      : parts_(parts),
        band_(firstBand),
        firstRGBABand_(firstRGBABand),
        fileName_(fileName),
        write_(write),
        outputs_(outputs),
        stop_(std::move(stop)) {}

  bool begin(std::int64_t width, std::int64_t height) override {
    width_ = width;
    height_ = height;
    // Overlapping bands need the same row twice, which a single pass from top to bottom cannot
    // give. If the bitmap cannot be made, no failed or transparent band is recorded, and split
    // reports sourceUnreadable.
    if (height < parts_) {
      whole_ = Bitmap::make(width, height, width * height * 4);
      return whole_.has_value();
    }
    startBand();
    return true;
  }

  bool row(std::int64_t y, const std::uint8_t* rgba) override {
    if (whole_) {
      std::memcpy(whole_->row(y), rgba, static_cast<std::size_t>(width_ * 4));
      return true;
    }
    // In a second pass the rows above the restarted band are already in written files and are
    // skipped.
    if (y < top_) return true;
    if (!writer_) return false;
    // Tested before the row is appended, since an RGB writer would lose its alpha. Bands from
    // firstRGBABand_ on skip the test.
    if (band_ < firstRGBABand_ && !isOpaqueRow(rgba, width_)) {
      transparentBand_ = band_;
      return false;
    }
    if (!writer_->appendRows(rgba, 1, width_ * 4)) return refuseBand();
    // Band 2 of 3 over 10 rows starts at row 3 with height 3, so it is finished after row 5.
    if (y + 1 == top_ + bandHeight_) {
      const std::optional<std::vector<std::uint8_t>> png = writer_->finish();
      writer_.reset();
      if (!png) return refuseBand();
      place(*png);
      // Going past parts_ is what isComplete() looks for; no writer is started then.
      if (++band_ <= parts_) startBand();
    }
    return true;
  }

  // Cuts the bands of an image kept whole.
  void finishWhole() {
    // Does nothing for an image that was streamed, so split can call it after every successful
    // decode.
    if (!whole_) return;
    for (; band_ <= parts_; ++band_) {
      const auto [top, height] = bandRows(band_, parts_, height_);
      auto band = Bitmap::make(width_, height, width_ * height * 4);
      if (!band || top + height > whole_->height()) {
        throw PNGImageSplitter::SplitError::cropFailed(band_);
      }
      std::memcpy(band->data(), whole_->row(top), band->byteCount());
      // place() takes the height for the Output from bandHeight_, so it has to be set before that
      // call.
      top_ = top;
      bandHeight_ = height;
      const auto png = CaptureImageEncoder::encodePNG(*band, stop_);
      if (!png) throw PNGImageSplitter::SplitError::encodeFailed(fileName_(band_, parts_));
      place(*png);
    }
  }

  // The band whose encoding failed, if that is why the decoding stopped.
  std::optional<std::int64_t> failedBand() const { return failedBand_; }
  // The band whose transparent row stopped the decoding, if that is why it stopped.
  std::optional<std::int64_t> transparentBand() const { return transparentBand_; }
  // Whether every band is written.
  bool isComplete() const { return band_ > parts_; }

 private:
  // The row callbacks can only answer false, so the band number is kept for split, which turns it
  // into an encodeFailed with the file name.
  bool refuseBand() {
    failedBand_ = band_;
    return false;
  }

  // Requires band_ to be at most parts_, and width_ and height_ to be set by begin(). The pixel
  // format is fixed here for the whole band.
  void startBand() {
    std::tie(top_, bandHeight_) = bandRows(band_, parts_, height_);
    const auto format = band_ < firstRGBABand_ ? PNGStreamWriter::PixelFormat::opaqueRGBA
                                               : PNGStreamWriter::PixelFormat::rgba;
    writer_ = std::make_unique<PNGStreamWriter>(
        PNGStreamWriter::ImageFormat{.width = width_, .pixelFormat = format},
        CaptureImageEncoder::losslessSettings, stop_);
  }

  // The output is recorded only after the writer returns, so a writer that throws leaves no entry
  // for its band.
  void place(const std::vector<std::uint8_t>& png) {
    const std::filesystem::path url = write_(fileName_(band_, parts_), png);
    outputs_.push_back({url, band_, parts_, width_, bandHeight_});
  }

  std::int64_t parts_;
  std::int64_t band_;
  std::int64_t firstRGBABand_;
  // These three are references to objects of split's caller or of split itself, which must outlive
  // the sink.
  const PNGImageSplitter::FileNameProvider& fileName_;
  const PNGImageSplitter::BandWriter& write_;
  std::vector<PNGImageSplitter::Output>& outputs_;
  std::stop_token stop_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t top_ = 0;
  std::int64_t bandHeight_ = 0;
  std::unique_ptr<PNGStreamWriter> writer_;
  // Holding a bitmap also selects the mode: row() then only copies, and finishWhole() does the
  // cutting.
  std::optional<Bitmap> whole_;
  std::optional<std::int64_t> transparentBand_;
  std::optional<std::int64_t> failedBand_;
};

}  // namespace

PNGImageSplitter::SplitError::SplitError(Case errorCase, std::int64_t number, std::string fileName)
    : case_(errorCase), number_(number), fileName_(std::move(fileName)) {
  // Built here and stored because what() is noexcept and returns a pointer that must stay valid as
  // long as the exception does.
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
    const std::filesystem::path& source, std::int64_t parts, const FileNameProvider& fileName,
    const BandWriter& write, std::stop_token stop) {
  if (parts < fewestParts || parts > mostParts) throw SplitError::invalidParts(parts);
  // The decoder reads the very file that passed the policy, through one open descriptor, so a
  // file replaced or removed during the split does not change what is read.
  const std::unique_ptr<ImageByteSource> file =
      ImageByteSource::openFile(source, CaptureImageResourcePolicy::maximumFileBytes);
  if (!file || !CaptureImageResourcePolicy::inspect(*file)) throw SplitError::sourceUnreadable();
  const CaptureImageDecoder::Limits limits{CaptureImageResourcePolicy::maximumPixelWidth,
                                           CaptureImageResourcePolicy::maximumPixelHeight,
                                           CaptureImageResourcePolicy::maximumPixelCount};
  std::vector<Output> outputs;
  std::int64_t firstBand = 1;
  // One past the last band, so the first pass tries every band as RGB.
  std::int64_t firstRGBABand = parts + 1;
  // Runs at most twice: after a restart no band lies before firstRGBABand, so transparency cannot
  // stop the pass again. With 4 parts and a transparent pixel first met in band 3, bands 1 and 2
  // stay RGB, and the second pass writes 3 and 4 as RGBA.
  while (true) {
    BandSink sink(parts, firstBand, firstRGBABand, fileName, write, outputs, stop);
    const bool decoded = CaptureImageDecoder::decodeRows(*file, limits, sink, {}, stop);
    // Asked before the sink's results, so a stop that also broke off the decoding or a band is
    // reported as a cancellation, not as a damaged source or a failed encoding.
    if (stop.stop_requested()) throw CancellationError();
    if (const std::optional<std::int64_t> band = sink.transparentBand()) {
      firstBand = firstRGBABand = *band;
      continue;
    }
    // Comes before the test of decoded, because a refused band also ends the decoding and would
    // otherwise be blamed on the source.
    if (const std::optional<std::int64_t> band = sink.failedBand()) {
      throw SplitError::encodeFailed(fileName(*band, parts));
    }
    if (!decoded) throw SplitError::sourceUnreadable();
    sink.finishWhole();
    // Catches a decode that reported success but delivered too few rows to finish the last band.
    if (!sink.isComplete()) throw SplitError::sourceUnreadable();
    return outputs;
  }
}

std::vector<PNGImageSplitter::Output> PNGImageSplitter::split(
    const std::filesystem::path& source, const std::filesystem::path& outputDirectory,
    std::int64_t parts, const FileNameProvider& fileName, FileManager& fileManager) {
  const BandWriter write = [&](const std::string& name, const std::vector<std::uint8_t>& png) {
    const std::filesystem::path target = outputDirectory / name;
    try {
      AtomicFileIO::write(std::span<const std::uint8_t>(png), target, fileManager);
    } catch (...) {
      // The write's own error is replaced by the one that names the band's file.
      throw SplitError::encodeFailed(name);
    }
    return target;
  };
  // No stop token is passed, and the default one can never be requested, so this overload runs to
  // its end or to an error.
  return split(source, parts, fileName, write);
}

}  // namespace kvn
