// kvn-video-bench [SECONDS] [FOLDER]: the video road's timings, printed as one line of
//   encode_ms_per_frame= encode_ms_per_frame_3840x2000= gif_seconds= gif_ssim= gif_bytes=
//   ffmpeg_gif_seconds= ffmpeg_gif_ssim= ffmpeg_gif_bytes= stage_seconds=
//
// - encode: a scroll video of a capture-like page through the frame sink, 1280 × 800 at 30 fps
//   for SECONDS (default 30) and 3840 × 2000 at 60 fps for 4 seconds; milliseconds per frame
//   from the first frame handed in to the finished file, the BGRA copy and the conversion to
//   yuv420p included. The budget is one frame time (33 ms at 30 fps).
// - gif: the 1280 × 800 video converted to a 600-wide GIF at 10 fps by GIFExporter, against the
//   ffmpeg program's two-pass palette command line (palettegen, then paletteuse) on the same
//   video; seconds, bytes, and the mean SSIM of the GIF's frames against the source frames at
//   the same times, measured by ffmpeg's ssim filter.
// - stage: the input checks' staged copy of the 1280 × 800 video into the private temporary
//   folder, with its inspection (the first frame decoded), in seconds.
//
// With FOLDER the videos and GIFs are written there and kept for a look; without it they go to
// a temporary folder that is removed. The ffmpeg program serves only the comparison. Its own
// main().
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "CaptureLikeImage.hpp"
#include "KVNCaptureKit/Video/GIFExporter.hpp"
#include "KVNCaptureKit/Video/VideoFrameSink.hpp"
#include "KVNCaptureKit/Video/VideoResourcePolicy.hpp"
#include "Support/ProgramOutput.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The page as BGRA rows, as the web view's snapshots arrive.
std::vector<std::uint8_t> pageBGRA(std::int64_t width, std::int64_t height) {
  const auto page = kvn::bench::makeCaptureLikeImage(width, height, 23);
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width * height * 4));
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    bgra[i] = page->data()[i + 2];
    bgra[i + 1] = page->data()[i + 1];
    bgra[i + 2] = page->data()[i];
    bgra[i + 3] = 255;
  }
  return bgra;
}

// Scroll offset at `t` seconds: two seconds at the top, then steps of one viewport with a
// 0.4-second eased glide and a 0.5-second rest, clamped at the bottom.
std::int64_t scrollY(double t, std::int64_t viewport, std::int64_t maxScroll) {
  if (t <= 2.0) return 0;
  const double cycle = 0.9;
  const double since = t - 2.0;
  const auto step = static_cast<std::int64_t>(since / cycle);
  const double u = since - cycle * static_cast<double>(step);
  const double share = u >= 0.4 ? 1.0 : 1.0 - (1.0 - u / 0.4) * (1.0 - u / 0.4) * (1.0 - u / 0.4);
  const double y = (static_cast<double>(step) + share) * static_cast<double>(viewport);
  return std::min<std::int64_t>(maxScroll, static_cast<std::int64_t>(y));
}

// Writes `frames` frames of the page scrolled as above and returns milliseconds per frame.
double encode(const std::filesystem::path& path, std::int64_t width, std::int64_t height,
              std::int64_t fps, std::int64_t frames) {
  const std::int64_t pageHeight = height * 8;
  const auto page = pageBGRA(width, pageHeight);
  const auto start = Clock::now();
  auto sink = kvn::VideoFrameSink::create(path, {.width = width, .height = height, .fps = fps});
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::int64_t y =
        scrollY(static_cast<double>(i) / static_cast<double>(fps), height, pageHeight - height);
    const std::span<const std::uint8_t> view(page.data() + y * width * 4,
                                             static_cast<std::size_t>(width * height * 4));
    while (!sink->append(view, width * 4, i)) {
      if (sink->hasFailed()) sink->finishWriting().get();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  sink->finishWriting().get();
  return secondsSince(start) * 1000.0 / static_cast<double>(frames);
}

// The mean SSIM ("All:") of the GIF's frames against the video's frames at the same times, both
// at the GIF's size: GIF frame i stands for i ÷ 10 seconds, which is every third frame of the
// 30 fps video. (ffmpeg's fps filter would pick its own frames, up to two frames off.)
double meanSSIM(const std::filesystem::path& gif, const std::filesystem::path& video) {
  const auto output = kvn::test::runProgram(
      {"/usr/bin/ffmpeg", "-v", "info", "-nostats", "-i", gif.string(), "-i", video.string(),
       "-lavfi",
       "[0:v]setpts=N/(10*TB),format=rgb24[a];"
       "[1:v]select='not(mod(n\\,3))',scale=600:375:flags=area,setpts=N/(10*TB),format=rgb24[b];"
       "[a][b]ssim",
       "-f", "null", "-"});
  const auto at = output.standardError.rfind("All:");
  if (at == std::string::npos) return 0;
  double value = 0;
  const char* begin = output.standardError.data() + at + 4;
  std::from_chars(begin, output.standardError.data() + output.standardError.size(), value);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t seconds = 30;
  if (argc > 1) {
    const std::string_view argument = argv[1];
    const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), seconds);
    if (error != std::errc() || seconds < 1 || seconds > 30) {
      std::fprintf(stderr, "usage: kvn-video-bench [SECONDS] [FOLDER]  (SECONDS: 1 to 30)\n");
      return 2;
    }
  }
  kvn::test::TemporaryDirectory temporary;
  const std::filesystem::path folder = argc > 2 ? std::filesystem::path(argv[2]) : temporary.path();
  const auto video = folder / "scroll.mp4";
  for (const char* name : {"scroll.mp4", "scroll-4k.mp4", "ours.gif", "palette.png", "ffmpeg.gif"})
    std::filesystem::remove(folder / name);
  const double encodeMs = encode(video, 1280, 800, 30, seconds * 30);
  const double encode4KMs = encode(folder / "scroll-4k.mp4", 3840, 2000, 60, 4 * 60);

  const auto gif = folder / "ours.gif";
  auto start = Clock::now();
  {
    const int descriptor = ::open(gif.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    kvn::GIFExporter::exportGIF(video, static_cast<double>(seconds), descriptor, 600, 10, true);
    ::close(descriptor);
  }
  const double gifSeconds = secondsSince(start);

  const auto palette = folder / "palette.png";
  const auto ffmpegGIF = folder / "ffmpeg.gif";
  start = Clock::now();
  kvn::test::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", video.string(), "-vf",
                         "fps=10,scale=600:-1:flags=lanczos,palettegen", palette.string()});
  kvn::test::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", video.string(), "-i",
                         palette.string(), "-lavfi",
                         "fps=10,scale=600:-1:flags=lanczos[x];[x][1:v]paletteuse",
                         ffmpegGIF.string()});
  const double ffmpegSeconds = secondsSince(start);

  start = Clock::now();
  const kvn::VideoResourcePolicy::StagedFile staged =
      kvn::VideoResourcePolicy::stageRegularFile(video);
  kvn::VideoResourcePolicy::inspectVideo(staged.path, staged.byteSize);
  const double stageSeconds = secondsSince(start);
  kvn::VideoResourcePolicy::removeRegularFileIfPresent(staged.path);

  fmt::print(
      "encode_ms_per_frame={:.2f} encode_ms_per_frame_3840x2000={:.2f} gif_seconds={:.2f} "
      "gif_ssim={:.4f} gif_bytes={} ffmpeg_gif_seconds={:.2f} ffmpeg_gif_ssim={:.4f} "
      "ffmpeg_gif_bytes={} stage_seconds={:.3f}\n",
      encodeMs, encode4KMs, gifSeconds, meanSSIM(gif, video), std::filesystem::file_size(gif),
      ffmpegSeconds, meanSSIM(ffmpegGIF, video), std::filesystem::file_size(ffmpegGIF),
      stageSeconds);
  return 0;
}
