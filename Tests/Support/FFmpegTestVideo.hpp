#pragma once

#include <glib.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace kvn::test
