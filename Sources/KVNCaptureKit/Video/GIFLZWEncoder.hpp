#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kvn {

// The variable-length LZW compression of GIF image data: codes of 3 to 12 bits, packed least
// significant bit first, a clear code at the start and whenever the 4096-entry table is full,
// and the end code last. The output is the image data of one frame, without the minimum code
// size byte and not yet cut into sub-blocks.
class GIFLZWEncoder {
 public:
  // `minimumCodeSize`: 2 to 8, the bits of the largest palette index.
  static std::vector<std::uint8_t> encode(std::span<const std::uint8_t> indices,
                                          int minimumCodeSize);

 private:
  static constexpr int maximumBits = 12;
  static constexpr int tableLimit = 1 << maximumBits;
  // Open addressing over (prefix code, next index) pairs; twice the table's entries keeps the
  // probe sequences short.
  static constexpr std::uint32_t hashSize = 8192;

  explicit GIFLZWEncoder(int minimumCodeSize);

  void output(int code);
  void clearTable();
  void flushBits();

  const int initialBits_;
  const int clearCode_;
  const int endCode_;
  int bits_;
  int maximumCode_;
  int nextCode_;
  bool clearPending_ = false;
  std::uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::array<std::uint32_t, hashSize> keys_{};
  std::array<std::uint16_t, hashSize> codes_{};
};

}  // namespace kvn
