#pragma once

#include <array>
#include <chrono>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KVNCaptureKit/Video/VideoFrameSink.hpp"
#include "Support/ProgramOutput.hpp"

namespace kvn::test {

// Synthetic scroll-video frames whose index can be read back from their colour: the top half
// of frame i is one flat colour that names i (five levels a channel, 50 apart, so 125 frames
// are told apart after H.264, scaling and palette reduction), the bottom half a fixed gradient.
struct SyntheticVideo {
  using RGB = std::array<int, 3>;

  static RGB bandColour(std::int64_t index) {
    const auto level = [](std::int64_t digit) { return static_cast<int>(30 + 50 * (digit % 5)); };
    return {level(index), level(index / 5), level(index / 25)};
  }

  // The frame index whose band colour lies within 24 of `colour` on every channel: less than
  // half the step between levels, so at most one index matches. A flat colour that changes
  // completely from one frame to the next is the hardest case for H.264's predicted frames; at
  // 4K the encoder's own error on it reaches about 22.
  static std::optional<std::int64_t> indexOfColour(const RGB& colour) {
    for (std::int64_t index = 0; index < 125; ++index) {
      const RGB band = bandColour(index);
      if (std::abs(band[0] - colour[0]) <= 24 && std::abs(band[1] - colour[1]) <= 24 &&
          std::abs(band[2] - colour[2]) <= 24)
        return index;
    }
    return std::nullopt;
  }

  // Frame `index` as BGRA pixels, rows packed.
  static std::vector<std::uint8_t> frameBGRA(std::int64_t width, std::int64_t height,
                                             std::int64_t index) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    const RGB band = bandColour(index);
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        std::uint8_t* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
        if (y < height / 2) {
          p[0] = static_cast<std::uint8_t>(band[2]);
          p[1] = static_cast<std::uint8_t>(band[1]);
          p[2] = static_cast<std::uint8_t>(band[0]);
        } else {
          p[0] = static_cast<std::uint8_t>(255 * x / width);
          p[1] = static_cast<std::uint8_t>(255 * y / height);
          p[2] = 128;
        }
        p[3] = 255;
      }
    }
    return pixels;
  }

  // Writes `count` frames through the sink and waits for the file; throws what the sink throws.
  static void write(const std::filesystem::path& path, std::int64_t width, std::int64_t height,
                    std::int64_t fps, std::int64_t count) {
    auto sink = VideoFrameSink::create(path, {.width = width, .height = height, .fps = fps});
    for (std::int64_t i = 0; i < count; ++i) {
      const auto frame = frameBGRA(width, height, i);
      while (!sink->append(frame, width * 4, i)) {
        if (sink->hasFailed()) sink->finishWriting().get();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    sink->finishWriting().get();
  }

  // The band colour of every frame of the video at `path`, decoded by the ffmpeg program in
  // presentation order with no frame dropped or repeated.
  static std::vector<RGB> decodedBandColours(const std::filesystem::path& path) {
    const auto output = runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", path.string(),
                                    "-fps_mode", "passthrough", "-vf", "scale=8:8:flags=area",
                                    "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<RGB> colours;
    const std::string& bytes = output.standardOutput;
    constexpr std::size_t frameBytes = 8 * 8 * 3;
    for (std::size_t offset = 0; offset + frameBytes <= bytes.size(); offset += frameBytes) {
      // Row 1, column 4: inside the band, away from the gradient.
      const std::size_t at = offset + (1 * 8 + 4) * 3;
      colours.push_back({static_cast<unsigned char>(bytes[at]),
                         static_cast<unsigned char>(bytes[at + 1]),
                         static_cast<unsigned char>(bytes[at + 2])});
    }
    return colours;
  }
};

}  // namespace kvn::test
