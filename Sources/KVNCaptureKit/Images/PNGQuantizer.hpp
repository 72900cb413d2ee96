#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"

namespace kvn {

// The palette reduction that makes the light variant of a capture image: a PNG with a palette of
// at most 256 colours, Floyd–Steinberg dithered, written by our own minimal indexed PNG writer.
//
// The palette comes from a median cut over a bounded sample of the pixels. Before any pixel is
// mapped, the error that the palette causes on the samples is measured, and the run refuses when
// it exceeds the limit of the requested quality. Every refusal is an absent result: the image
// encoder then simply keeps the lossless PNG. Nothing here throws or logs.
//
// `quantizedPNG` is the entry point. The steps of a run are public so that each can be checked
// on its own; they are not meant for other callers.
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

  // Asked at every polling point of a run; true makes the run give up with no result. An empty
  // function never cancels. The image encoder passes its background task's cancellation flag.
  using CancellationCheck = std::function<bool()>;

  // Wall-clock seconds each step of a run took, for measuring where the time goes. A step that
  // did not run keeps 0.
  struct StepSeconds {
    double render = 0;     // flattening the bitmap onto black
    double sampling = 0;   // taking the samples the palette is derived from
    double medianCut = 0;  // the palette
    double tables = 0;     // the nearest and exact lookup tables
    double error = 0;      // the sampled error measurement
    double dither = 0;     // error diffusion, while finished rows are compressed alongside
    double encode = 0;     // the compression left after the dithering, and the PNG file
  };

  // The palette PNG of `bitmap` at `quality`, or none when the run refuses or is cancelled.
  // Runs synchronously on the calling (background) thread, which polls `isCancelled`; on a
  // large image, helper threads compress finished rows while later rows are dithered, and
  // they end before the call returns. When `stepSeconds` is given, the time of each step is
  // written to it.
  //
  // The bitmap's straight alpha is flattened onto black, which is what drawing the web view's
  // premultiplied snapshot into an opaque buffer gives; the PNG has no transparency.
  static std::optional<std::vector<std::uint8_t>> quantizedPNG(
      const Bitmap& bitmap, Quality quality, const CancellationCheck& isCancelled = {},
      StepSeconds* stepSeconds = nullptr);

  // The mean squared error (per channel, see `meanSquaredError`) that a palette may cause at
  // `quality`.
  static double errorLimit(Quality quality);

  // Whether a palette whose sampled error is `meanSquaredError` is good enough for `quality`:
  // a value equal to the limit passes, a value that is not a number never does.
  static bool acceptsError(double meanSquaredError, Quality quality);

  // Whether a bitmap of this size is attempted at all, checked before any pixel is touched.
  static bool acceptsSize(std::int64_t width, std::int64_t height);

  // ---- Limits of a run ----

  // Above this many pixels the working buffers (about 6 bytes a pixel besides the bitmap) are
  // not worth risking for a smaller file; the lossless PNG is stored instead.
  static constexpr std::int64_t maximumPixelCount = 120'000'000;
  // The number of pixels the palette is derived from at most is below twice this budget, so
  // the median cut costs the same on every large image.
  static constexpr std::int64_t sampleBudget = 120'000;
  // The nearest-colour grid has 32 cells per channel (the top five bits of each channel).
  static constexpr int nearestGridCells = 32;
  static constexpr int nearestCellCount = nearestGridCells * nearestGridCells * nearestGridCells;
  // The error measurement asks for cancellation once per this many samples, often enough to
  // give up promptly and rarely enough to cost nothing.
  static constexpr std::size_t errorCancellationInterval = 4096;
  // A palette index is one byte.
  static constexpr std::size_t maximumPaletteSize = 256;

  // ---- Working data of a run ----

  struct RGB {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const RGB&) const = default;
  };

  using Palette = std::vector<RGB>;

  // The pixels of the bitmap composited over black: width × height pixels of 4 bytes (red,
  // green, blue, one ignored byte), rows top to bottom and contiguous. An opaque bitmap is
  // already in this form and is read in place; any other is flattened into a buffer of its own.
  class RGBABuffer {
   public:
    RGBABuffer(const std::uint8_t* borrowed, std::int64_t width, std::int64_t height)
        : pixels_(borrowed), width_(width), height_(height) {}
    RGBABuffer(std::vector<std::uint8_t> owned, std::int64_t width, std::int64_t height)
        : owned_(std::move(owned)), pixels_(owned_.data()), width_(width), height_(height) {}
    RGBABuffer(RGBABuffer&& other) noexcept
        : owned_(std::move(other.owned_)),
          pixels_(owned_.empty() ? other.pixels_ : owned_.data()),
          width_(other.width_),
          height_(other.height_) {}
    RGBABuffer(const RGBABuffer&) = delete;
    RGBABuffer& operator=(const RGBABuffer&) = delete;
    RGBABuffer& operator=(RGBABuffer&&) = delete;

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    const std::uint8_t* data() const { return pixels_; }
    const std::uint8_t* row(std::int64_t y) const {
      return pixels_ + static_cast<std::size_t>(y * width_ * 4);
    }
    // Whether the pixels were copied, that is the bitmap had a pixel that is not opaque.
    bool ownsPixels() const { return !owned_.empty(); }

   private:
    std::vector<std::uint8_t> owned_;
    const std::uint8_t* pixels_ = nullptr;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
  };

  // For every cell of the 32 × 32 × 32 grid, the palette entry nearest to the cell's centre.
  using NearestLookup = std::vector<std::uint8_t>;

  // The cell of the nearest-colour grid that a colour falls into.
  static constexpr std::uint32_t nearestCell(std::uint8_t red, std::uint8_t green,
                                             std::uint8_t blue) {
    return static_cast<std::uint32_t>(red >> 3) << 10 | static_cast<std::uint32_t>(green >> 3) << 5 |
           static_cast<std::uint32_t>(blue >> 3);
  }

  static constexpr std::uint32_t colourKey(std::uint8_t red, std::uint8_t green,
                                           std::uint8_t blue) {
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
  }

  // The palette index of each colour that the palette holds exactly, keyed by
  // red << 16 | green << 8 | blue. A colour held twice maps to its later index.
  //
  // Asked once for every pixel, so it is a small open-addressed table behind a one-bit-per-cell
  // filter of the nearest grid: most dithered colours are in a cell without a palette colour
  // and are answered by the filter alone.
  class ExactPaletteLookup {
   public:
    ExactPaletteLookup() { keys_.fill(emptyKey); }

    void insert(std::uint32_t key, std::uint8_t index);

    // The index for `key`, or -1 when the palette does not hold the colour.
    int find(std::uint32_t key) const {
      const std::uint32_t cell = (key >> 9 & 0x7C00) | (key >> 6 & 0x03E0) | (key >> 3 & 0x001F);
      if ((occupiedCells_[cell >> 6] >> (cell & 63) & 1) == 0) return -1;
      for (std::uint32_t slot = slotOf(key);; slot = (slot + 1) & slotMask) {
        if (keys_[slot] == key) return indices_[slot];
        if (keys_[slot] == emptyKey) return -1;
      }
    }

    std::size_t size() const { return count_; }

   private:
    // Four times the largest palette, so that probe sequences stay short.
    static constexpr std::uint32_t slotCount = 1024;
    static constexpr std::uint32_t slotMask = slotCount - 1;
    // Keys have 24 bits, so a key with all 32 bits set marks a free slot.
    static constexpr std::uint32_t emptyKey = 0xFFFFFFFF;

    static std::uint32_t slotOf(std::uint32_t key) { return (key * 2654435761u) >> 22; }

    std::array<std::uint32_t, slotCount> keys_{};
    std::array<std::uint8_t, slotCount> indices_{};
    std::array<std::uint64_t, nearestCellCount / 64> occupiedCells_{};
    std::size_t count_ = 0;
  };

  // ---- Steps of a run, in order ----

  // The bitmap composited over black, or none when the buffer cannot be allocated.
  static std::optional<RGBABuffer> renderRGBA(const Bitmap& bitmap);

  // The colours of pixels 0, step, 2·step, … with step = max(1, pixelCount div sampleBudget).
  static std::vector<RGB> samplePixels(const RGBABuffer& rgba, std::int64_t pixelCount);

  // The median-cut palette of the samples, one entry per box in list order; empty when there
  // are no samples or the run is cancelled.
  static Palette medianCut(std::vector<RGB> samples, const CancellationCheck& isCancelled = {});

  static std::optional<NearestLookup> makeNearestLookup(const Palette& palette,
                                                        const CancellationCheck& isCancelled = {});
  static ExactPaletteLookup makeExactPaletteLookup(const Palette& palette);

  // The mean over the samples of (dR² + dG² + dB²) / 3 against the palette colour each maps to,
  // without dithering; +infinity without samples, none when cancelled.
  static std::optional<double> meanSquaredError(std::span<const RGB> samples,
                                                const Palette& palette,
                                                const NearestLookup& nearestLookup,
                                                const ExactPaletteLookup& exactPaletteLookup,
                                                const CancellationCheck& isCancelled = {});

  // The exact table's index for the colour, otherwise the nearest table's index for its cell.
  static std::uint8_t paletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                   const ExactPaletteLookup& exactPaletteLookup,
                                   const NearestLookup& nearestLookup) {
    const int exact = exactPaletteLookup.find(colourKey(red, green, blue));
    if (exact >= 0) return static_cast<std::uint8_t>(exact);
    return nearestLookup[nearestCell(red, green, blue)];
  }

  // Width × height palette indices, row-major, from Floyd–Steinberg error diffusion with every
  // row scanned left to right; none when cancelled.
  static std::optional<std::vector<std::uint8_t>> ditheredIndices(
      const RGBABuffer& rgba, std::int64_t width, std::int64_t height, const Palette& palette,
      const NearestLookup& nearestLookup, const ExactPaletteLookup& exactPaletteLookup,
      const CancellationCheck& isCancelled = {});

  // The complete 8-bit indexed PNG file: signature, IHDR, PLTE, one IDAT, IEND. None when
  // cancelled, when the indices do not fill width × height, when the palette is empty or too
  // large, or when compression fails.
  static std::optional<std::vector<std::uint8_t>> encodeIndexedPNG(
      std::span<const std::uint8_t> indices, std::int64_t width, std::int64_t height,
      const Palette& palette, const CancellationCheck& isCancelled = {});

  // A zlib stream (header 0x78 0x5E, raw DEFLATE data, Adler-32 of `raw`), or none on failure.
  static std::optional<std::vector<std::uint8_t>> zlibCompress(std::span<const std::uint8_t> raw);

  static std::uint32_t adler32(std::span<const std::uint8_t> bytes);
  // The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320).
  static std::uint32_t crc32(std::span<const std::uint8_t> bytes);
  static const std::array<std::uint32_t, 256>& crcTable();

  // Appends `value` as 4 bytes, most significant first.
  static void append(std::vector<std::uint8_t>& buffer, std::uint32_t value);
  // Appends one PNG chunk: data length, the 4-letter type, the data, CRC-32 of type and data.
  static void append(std::vector<std::uint8_t>& buffer, std::string_view chunkType,
                     std::span<const std::uint8_t> data);
};

inline constexpr PNGQuantizer::Quality PNGQuantizer::Quality::high{Case::high};
inline constexpr PNGQuantizer::Quality PNGQuantizer::Quality::standard{Case::standard};
inline constexpr PNGQuantizer::Quality PNGQuantizer::Quality::eco{Case::eco};

}  // namespace kvn
