#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

// The row filters of PNG (filter method 0) and the per-row choice among them. A filtered row is
// one filter-type byte followed by the row's bytes, each minus the predictor its filter makes
// from the bytes to the left, above and above-left.
class PNGRowFilter {
 public:
  PNGRowFilter() = delete;

  // One fixed filter for every row, or the per-row choice among all five.
  enum class Choice { none, sub, up, average, paeth, adaptive };

  // Writes the filtered form of `row` (`rowBytes` bytes of pixels `bytesPerPixel` bytes wide)
  // to `out`, `rowBytes` + 1 bytes. `prior` is the unfiltered row above; for the first row of
  // an image it must be `rowBytes` zeros, as PNG defines. `scratch` holds `rowBytes` bytes the
  // adaptive choice tries filters in.
  //
  // `adaptive` takes the filter whose output bytes, read as signed numbers, have the smallest
  // sum of absolute values, the first of none, sub, up, average and paeth on a tie: the choice
  // libpng makes, so files stay as small as the ones it writes.
  static void filterRow(Choice choice, const std::uint8_t* row, const std::uint8_t* prior,
                        std::size_t rowBytes, std::size_t bytesPerPixel, std::uint8_t* out,
                        std::uint8_t* scratch);
};

}  // namespace kvn
