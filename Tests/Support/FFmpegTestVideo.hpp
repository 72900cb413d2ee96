#pragma once

#include <glib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Support/ProgramOutput.hpp"

namespace kvn::test {

// Makes a video file for a test with the ffmpeg program (installed by scripts/install-deps), so
// that no binary fixture is committed. `arguments` are ffmpeg's options between the program name
// and the output path, for instance a lavfi test source and an encoder. Returns an empty text on
// success, else ffmpeg's complaint, for the test to report.
inline std::string makeVideoWithFFmpeg(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& output) {
  std::vector<std::string> words{"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  words.push_back(output.string());
  std::vector<gchar*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  gchar* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                    nullptr, &errors, &status, &error)) {
    std::string message = error ? error->message : "ffmpeg did not start";
    g_clear_error(&error);
    return message;
  }
  std::string message = errors ? errors : "";
  g_free(errors);
  if (!g_spawn_check_wait_status(status, nullptr)) return "ffmpeg failed: " + message;
  return {};
}

// ffmpeg arguments of `seconds` seconds of the lavfi test pattern at the given size and frame
// rate, encoded as H.264 4:2:0 in MPEG-4: the kind of file the recorder writes.
inline std::vector<std::string> h264TestPattern(int width, int height, int fps, int seconds) {
  return {"-f", "lavfi", "-i",
          "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
              ":rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds),
          "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast"};
}

// Rewrites the linear part of the display matrix in the first track header of an MPEG-4 file:
// `abcd` holds FFmpeg's entries a, b, c and d in 16.16 fixed point (a coded point (p, q) is
// shown at (a·p + c·q, b·p + d·q)). For the matrices ffmpeg's options cannot write, such as a
// mirror or a scale. False when the file has no track header.
inline bool setTrackMatrix(const std::filesystem::path& file,
                           const std::array<std::int32_t, 4>& abcd) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::size_t box = bytes.find("tkhd");
  if (box == std::string::npos || box + 5 > bytes.size()) return false;
  // Version 0 keeps its times and duration in 32 bits, version 1 in 64: the matrix follows
  // them, 8 reserved bytes and 8 bytes of layer, group and volume.
  const std::size_t matrix = box + 8 + (bytes[box + 4] == 1 ? 32 : 20) + 16;
  if (matrix + 20 > bytes.size()) return false;
  const auto put = [&](std::size_t at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(bits >> (24 - 8 * i));
  };
  put(matrix, abcd[0]);
  put(matrix + 4, abcd[1]);
  put(matrix + 12, abcd[2]);
  put(matrix + 16, abcd[3]);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// The first frame of the file's first video track as the ffmpeg program shows it (turned and
// mirrored as the display matrix says), scaled to `width` × `height` RGB pixels, rows packed;
// empty when ffmpeg fails.
inline std::string shownFirstFrame(const std::filesystem::path& file, int width, int height) {
  const ProgramOutput output = runProgram(
      {"/usr/bin/ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-frames:v", "1",
       "-vf", "scale=" + std::to_string(width) + ":" + std::to_string(height), "-f", "rawvideo",
       "-pix_fmt", "rgb24", "-"});
  return output.exitedWithZero ? output.standardOutput : std::string();
}

}  // namespace kvn::test
