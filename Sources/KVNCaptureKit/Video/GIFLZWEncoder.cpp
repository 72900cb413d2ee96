#include "KVNCaptureKit/Video/GIFLZWEncoder.hpp"

namespace kvn {

namespace {

// A free slot of the hash table; real keys are (code << 8 | index) + 1, never 0.
constexpr std::uint32_t emptyKey = 0;

}  // namespace

GIFLZWEncoder::GIFLZWEncoder(int minimumCodeSize)
    : initialBits_(minimumCodeSize + 1),
      clearCode_(1 << minimumCodeSize),
      endCode_(clearCode_ + 1),
      bits_(initialBits_),
      maximumCode_((1 << initialBits_) - 1),
      nextCode_(clearCode_ + 2) {}

std::vector<std::uint8_t> GIFLZWEncoder::encode(std::span<const std::uint8_t> indices,
                                                int minimumCodeSize) {
  GIFLZWEncoder encoder(minimumCodeSize);
  encoder.bytes_.reserve(indices.size() / 2 + 16);
  encoder.output(encoder.clearCode_);
  if (!indices.empty()) {
    int prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const std::uint8_t index = indices[i];
      const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8 | index) + 1;
      std::uint32_t slot = (key * 2654435761u) >> (32 - 13);
      while (encoder.keys_[slot] != emptyKey && encoder.keys_[slot] != key)
        slot = (slot + 1) & (hashSize - 1);
      if (encoder.keys_[slot] == key) {
        prefix = encoder.codes_[slot];
        continue;
      }
      encoder.output(prefix);
      if (encoder.nextCode_ < tableLimit) {
        encoder.keys_[slot] = key;
        encoder.codes_[slot] = static_cast<std::uint16_t>(encoder.nextCode_++);
      } else {
        encoder.clearTable();
      }
      prefix = index;
    }
    encoder.output(prefix);
  }
  encoder.output(encoder.endCode_);
  encoder.flushBits();
  return std::move(encoder.bytes_);
}

// Writes `code` at the current width, then widens the codes once the next table entry no
// longer fits, exactly when a decoder that adds an entry per code widens its own; after a clear
// code the width starts over.
void GIFLZWEncoder::output(int code) {
  bitBuffer_ |= static_cast<std::uint32_t>(code) << bitCount_;
  bitCount_ += bits_;
  while (bitCount_ >= 8) {
    bytes_.push_back(static_cast<std::uint8_t>(bitBuffer_));
    bitBuffer_ >>= 8;
    bitCount_ -= 8;
  }
  if (clearPending_) {
    bits_ = initialBits_;
    maximumCode_ = (1 << bits_) - 1;
    clearPending_ = false;
  } else if (nextCode_ > maximumCode_) {
    ++bits_;
    maximumCode_ = bits_ == maximumBits ? tableLimit : (1 << bits_) - 1;
  }
}

void GIFLZWEncoder::clearTable() {
  keys_.fill(emptyKey);
  nextCode_ = clearCode_ + 2;
  clearPending_ = true;
  output(clearCode_);
}

void GIFLZWEncoder::flushBits() {
  if (bitCount_ > 0) bytes_.push_back(static_cast<std::uint8_t>(bitBuffer_));
  bitBuffer_ = 0;
  bitCount_ = 0;
}

}  // namespace kvn
