#include "KVNCaptureKit/Images/PNGRowFilter.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace kvn {

namespace {

using Choice = PNGRowFilter::Choice;

// The filter-type byte of each fixed filter; `Choice`'s first five cases are in this order.
std::uint8_t filterType(Choice filter) { return static_cast<std::uint8_t>(filter); }

inline int paethPredictor(int a, int b, int c) {
  // p = a + b - c; the predictor is whichever of a, b, c is closest to p.
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The weight of a filtered byte in the adaptive choice: its absolute value as a signed byte.
inline unsigned cost(int filtered) {
  return static_cast<unsigned>(std::abs(static_cast<int>(static_cast<std::int8_t>(filtered))));
}

// Filtered bytes from `begin` to `end` of a row. `Step` is the pixel width in bytes, either a
// compile-time constant (for the usual 1, 3 and 4, whose loops the compiler then vectorizes) or
// a run-time size.
template <typename Step>
void applyFilter(Choice filter, const std::uint8_t* row, const std::uint8_t* prior,
                 std::size_t begin, std::size_t end, Step bytesPerPixel, std::uint8_t* out) {
  const std::size_t step = bytesPerPixel;
  // The first pixel has nothing to its left, which the filters read as zeros.
  const std::size_t lead = std::min(std::max(begin, step), end);
  switch (filter) {
    case Choice::none:
    case Choice::adaptive:
      std::memcpy(out + begin, row + begin, end - begin);
      return;
    case Choice::sub:
      for (std::size_t x = begin; x < lead; ++x) out[x] = row[x];
      for (std::size_t x = lead; x < end; ++x) {
        out[x] = static_cast<std::uint8_t>(row[x] - row[x - step]);
      }
      return;
    case Choice::up:
      for (std::size_t x = begin; x < end; ++x) {
        out[x] = static_cast<std::uint8_t>(row[x] - prior[x]);
      }
      return;
    case Choice::average:
      for (std::size_t x = begin; x < lead; ++x) {
        out[x] = static_cast<std::uint8_t>(row[x] - (prior[x] >> 1));
      }
      for (std::size_t x = lead; x < end; ++x) {
        out[x] = static_cast<std::uint8_t>(row[x] - ((row[x - step] + prior[x]) >> 1));
      }
      return;
    case Choice::paeth:
      // With nothing to the left the predictor is the byte above.
      for (std::size_t x = begin; x < lead; ++x) {
        out[x] = static_cast<std::uint8_t>(row[x] - prior[x]);
      }
      for (std::size_t x = lead; x < end; ++x) {
        out[x] = static_cast<std::uint8_t>(
            row[x] - paethPredictor(row[x - step], prior[x], prior[x - step]));
      }
      return;
  }
}

// The summed weight of filtered bytes.
std::uint64_t costOf(const std::uint8_t* bytes, std::size_t count) {
  // 32-bit sums over runs short enough not to overflow vectorize better than 64-bit ones.
  std::uint64_t total = 0;
  while (count > 0) {
    const std::size_t run = std::min<std::size_t>(count, 1 << 20);
    std::uint32_t sum = 0;
    for (std::size_t x = 0; x < run; ++x) sum += cost(bytes[x]);
    total += sum;
    bytes += run;
    count -= run;
  }
  return total;
}

// The filters are tried a stretch at a time, so that one whose output already weighs more than
// the best so far is dropped early, as libpng does.
constexpr std::size_t trialStretchBytes = 1024;

// libpng's choice: the filter whose output weighs least, the earlier on a tie. The winner's
// output is left in `out`; `trial` is scratch of the same size.
template <typename Step>
void filterAdaptively(const std::uint8_t* row, const std::uint8_t* prior, std::size_t rowBytes,
                      Step bytesPerPixel, std::uint8_t* out, std::uint8_t* trial) {
  std::uint8_t* best = out;
  std::uint8_t* candidate = trial;
  Choice bestFilter = Choice::none;
  std::uint64_t least = costOf(row, rowBytes);
  for (const Choice filter : {Choice::sub, Choice::up, Choice::average, Choice::paeth}) {
    std::uint64_t sum = 0;
    for (std::size_t begin = 0; begin < rowBytes && sum < least; begin += trialStretchBytes) {
      const std::size_t end = std::min(rowBytes, begin + trialStretchBytes);
      applyFilter(filter, row, prior, begin, end, bytesPerPixel, candidate);
      sum += costOf(candidate + begin, end - begin);
    }
    if (sum < least) {
      least = sum;
      bestFilter = filter;
      std::swap(best, candidate);
    }
  }
  if (bestFilter == Choice::none) {
    std::memcpy(out, row, rowBytes);
  } else if (best != out) {
    std::memcpy(out, best, rowBytes);
  }
  out[-1] = filterType(bestFilter);
}

template <typename Step>
void filterWith(Choice choice, const std::uint8_t* row, const std::uint8_t* prior,
                std::size_t rowBytes, Step bytesPerPixel, std::uint8_t* out, std::uint8_t* trial) {
  if (choice == Choice::adaptive) {
    filterAdaptively(row, prior, rowBytes, bytesPerPixel, out + 1, trial);
    return;
  }
  out[0] = filterType(choice);
  applyFilter(choice, row, prior, 0, rowBytes, bytesPerPixel, out + 1);
}

}  // namespace

void PNGRowFilter::filterRow(Choice choice, const std::uint8_t* row, const std::uint8_t* prior,
                             std::size_t rowBytes, std::size_t bytesPerPixel, std::uint8_t* out,
                             std::uint8_t* scratch) {
  using std::integral_constant;
  switch (bytesPerPixel) {
    case 1:
      return filterWith(choice, row, prior, rowBytes, integral_constant<std::size_t, 1>(), out,
                        scratch);
    case 3:
      return filterWith(choice, row, prior, rowBytes, integral_constant<std::size_t, 3>(), out,
                        scratch);
    case 4:
      return filterWith(choice, row, prior, rowBytes, integral_constant<std::size_t, 4>(), out,
                        scratch);
    default: return filterWith(choice, row, prior, rowBytes, bytesPerPixel, out, scratch);
  }
}

}  // namespace kvn
