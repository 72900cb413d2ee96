// kvn-quantize: runs the palette quantizer on a PNG and reports its time, error and size.
//
//   kvn-quantize IN.png OUT.png [high|standard|eco]
//       Quantizes IN.png (default quality "standard"), writes the palette PNG to OUT.png and
//       prints "seconds=… mse=… bytes=…": the quantizer's own time, the mean squared error of
//       the whole written image against the input composited over black, per channel as the
//       quantizer measures it, and the file size, then the time of each step. When the
//       quantizer refuses, nothing is written and the reason is printed.
//   kvn-quantize --capture-like OUT.png [WIDTH HEIGHT [SEED [SCALE]]]
//       Writes a made-up full-page capture (default 1280 × 20,000 device pixels, scale 1) as a
//       lossless RGB PNG.
//   kvn-quantize --versus-pngquant [CSS_WIDTH CSS_HEIGHT [SCALE [SEED [RUNS]]]]
//       Makes a capture-like page as a capture at SCALE renders it (default 1280 × 20,000 CSS
//       pixels at 1.5, the default output scale, so 1920 × 30,000 pixels), quantizes it at the
//       default quality "standard" RUNS times (default 3) and runs `pngquant --speed 4` on the
//       same page once. Prints the best run's time, size, error and time per step, pngquant's
//       wall time (reading and writing its files included), size and error, and
//       "speed_ratio=" (pngquant's seconds over ours) and "size_ratio=" (our bytes over its).
//   kvn-quantize --compare REFERENCE.png OTHER.png
//       Prints the mean squared error of OTHER.png against REFERENCE.png, so that another
//       quantizer's output can be measured the same way.

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "CaptureLikeImage.hpp"
#include "KVNCaptureKit/Images/PNGQuantizer.hpp"
#include "KVNCore/Records/CaptureScale.hpp"

namespace {

using kvn::Bitmap;
using kvn::PNGQuantizer;

// Four bytes a pixel of the quantizer's largest accepted image.
constexpr std::int64_t maximumBitmapBytes = PNGQuantizer::maximumPixelCount * 4;

// Decodes a PNG file or buffer with libpng into straight-alpha RGBA.
std::optional<Bitmap> decode(png_image& image, const std::string& name) {
  image.format = PNG_FORMAT_RGBA;
  auto bitmap = Bitmap::make(image.width, image.height, maximumBitmapBytes);
  if (!bitmap) {
    fmt::print(stderr, "{}: {} × {} pixels is too large to read\n", name, image.width, image.height);
    png_image_free(&image);
    return std::nullopt;
  }
  if (!png_image_finish_read(&image, nullptr, bitmap->data(), 0, nullptr)) {
    fmt::print(stderr, "{}: {}\n", name, image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  return bitmap;
}

std::optional<Bitmap> readPNG(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    fmt::print(stderr, "{}: {}\n", path, image.message);
    return std::nullopt;
  }
  return decode(image, path);
}

std::optional<Bitmap> decodePNG(std::span<const std::uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    fmt::print(stderr, "quantized PNG: {}\n", image.message);
    return std::nullopt;
  }
  return decode(image, "quantized PNG");
}

bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    fmt::print(stderr, "{}: cannot write the file\n", path);
    return false;
  }
  return true;
}

// The mean over all pixels of (dR² + dG² + dB²) / 3, both images composited over black.
std::optional<double> meanSquaredError(const Bitmap& reference, const Bitmap& other) {
  if (reference.width() != other.width() || reference.height() != other.height()) return std::nullopt;
  const auto flatten = [](const std::uint8_t* p, int channel) {
    return static_cast<int>((p[channel] * unsigned(p[3]) + 127) / 255);
  };
  double sum = 0;
  const std::uint8_t* a = reference.data();
  const std::uint8_t* b = other.data();
  for (std::size_t i = 0; i < reference.byteCount(); i += 4) {
    int squares = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = flatten(a + i, c) - flatten(b + i, c);
      squares += d * d;
    }
    sum += squares / 3.0;
  }
  return sum / static_cast<double>(reference.width() * reference.height());
}

// Repeats the quantizer's checks to tell why it gave no result.
std::string refusalReason(const Bitmap& bitmap, PNGQuantizer::Quality quality) {
  if (!PNGQuantizer::acceptsSize(bitmap.width(), bitmap.height())) {
    return fmt::format("{} × {} pixels is above the limit of {} pixels", bitmap.width(),
                       bitmap.height(), PNGQuantizer::maximumPixelCount);
  }
  const auto rgba = PNGQuantizer::renderRGBA(bitmap);
  if (!rgba) return "the pixel buffer could not be allocated";
  const auto samples = PNGQuantizer::samplePixels(*rgba, bitmap.width() * bitmap.height());
  const auto palette = PNGQuantizer::medianCut(samples);
  if (palette.empty()) return "the median cut gave no palette";
  const auto nearest = PNGQuantizer::makeNearestLookup(palette);
  const auto exact = PNGQuantizer::makeExactPaletteLookup(palette);
  const auto error = PNGQuantizer::meanSquaredError(samples, palette, *nearest, exact);
  if (error && !PNGQuantizer::acceptsError(*error, quality)) {
    return fmt::format("the palette's mean squared error {:.2f} is above the limit {} of quality {}",
                       *error, PNGQuantizer::errorLimit(quality), quality.rawValue());
  }
  return "the dithering or the PNG writer failed";
}

// One line with the time of every step of a run.
void printSteps(const PNGQuantizer::StepSeconds& steps) {
  fmt::print(
      "steps render={:.3f} sampling={:.3f} median_cut={:.3f} tables={:.3f} error={:.3f} "
      "dither={:.3f} encode={:.3f}\n",
      steps.render, steps.sampling, steps.medianCut, steps.tables, steps.error, steps.dither,
      steps.encode);
}

int quantize(const std::string& input, const std::string& output, PNGQuantizer::Quality quality) {
  const auto bitmap = readPNG(input);
  if (!bitmap) return 1;

  PNGQuantizer::StepSeconds steps;
  const auto start = std::chrono::steady_clock::now();
  const auto png = PNGQuantizer::quantizedPNG(*bitmap, quality, {}, &steps);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  if (!png) {
    fmt::print("seconds={:.3f} refused: {}; nothing written\n", elapsed.count(),
               refusalReason(*bitmap, quality));
    return 2;
  }
  const auto decoded = decodePNG(*png);
  if (!decoded) return 1;
  const auto error = meanSquaredError(*bitmap, *decoded);
  if (!writeFile(output, *png)) return 1;
  fmt::print("seconds={:.3f} mse={:.2f} bytes={}\n", elapsed.count(), error.value_or(-1), png->size());
  printSteps(steps);
  return 0;
}

bool writeRGBPNG(const Bitmap& bitmap, const std::string& output) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width());
  image.height = static_cast<png_uint_32>(bitmap.height());
  // The generated page is opaque, so RGB keeps every pixel and the file a quarter smaller.
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(bitmap.width() * bitmap.height() * 3));
  for (std::size_t i = 0; i < bitmap.byteCount(); i += 4) {
    rgb.insert(rgb.end(), bitmap.data() + i, bitmap.data() + i + 3);
  }
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, output.c_str(), 0, rgb.data(), 0, nullptr)) {
    fmt::print(stderr, "{}: {}\n", output, image.message);
    return false;
  }
  return true;
}

int makeCaptureLike(const std::string& output, std::int64_t width, std::int64_t height,
                    std::uint32_t seed, double scale) {
  const auto bitmap = kvn::bench::makeCaptureLikeImage(width, height, seed, scale);
  if (!bitmap) {
    fmt::print(stderr, "cannot make an image of {} × {} pixels\n", width, height);
    return 1;
  }
  if (!writeRGBPNG(*bitmap, output)) return 1;
  fmt::print("wrote {} × {} capture-like image at scale {} to {}\n", width, height, scale, output);
  return 0;
}

// Runs a program with its arguments and waits for it; true when it exits with status 0.
bool runProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool programIsInstalled(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path folder(rest.substr(0, colon));
    std::error_code error;
    if (!folder.empty() && std::filesystem::is_regular_file(folder / name, error)) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The comparison a new user's capture stands for: the default output scale and quality.
int versusPngquant(std::int64_t cssWidth, std::int64_t cssHeight, double scale, std::uint32_t seed,
                   int runs) {
  const std::int64_t width = std::llround(static_cast<double>(cssWidth) * scale);
  const std::int64_t height = std::llround(static_cast<double>(cssHeight) * scale);
  const auto quality = PNGQuantizer::Quality::standard;
  const auto page = kvn::bench::makeCaptureLikeImage(width, height, seed, scale);
  if (!page) {
    fmt::print(stderr, "cannot make an image of {} × {} pixels\n", width, height);
    return 1;
  }
  fmt::print("page={}x{} scale={} seed={} quality={}\n", width, height, scale, seed,
             quality.rawValue());

  std::optional<std::vector<std::uint8_t>> ours;
  double best = 1e30;
  PNGQuantizer::StepSeconds bestSteps;
  for (int run = 0; run < runs; ++run) {
    PNGQuantizer::StepSeconds steps;
    const auto start = std::chrono::steady_clock::now();
    ours = PNGQuantizer::quantizedPNG(*page, quality, {}, &steps);
    const double seconds = secondsSince(start);
    if (!ours) {
      fmt::print("ours refused: {}\n", refusalReason(*page, quality));
      return 2;
    }
    fmt::print("ours run={} seconds={:.3f}\n", run + 1, seconds);
    if (seconds < best) {
      best = seconds;
      bestSteps = steps;
    }
  }
  const auto decoded = decodePNG(*ours);
  if (!decoded) return 1;
  fmt::print("ours seconds={:.3f} bytes={} mse={:.2f}\n", best, ours->size(),
             meanSquaredError(*page, *decoded).value_or(-1));
  fmt::print("ours ");
  printSteps(bestSteps);

  if (!programIsInstalled("pngquant")) {
    fmt::print("pngquant=missing (no ratios)\n");
    return 0;
  }
  std::error_code error;
  const auto folder = std::filesystem::temp_directory_path() /
                      fmt::format("kvn-quantize-{}", static_cast<long>(getpid()));
  std::filesystem::create_directories(folder, error);
  const std::string input = (folder / "page.png").string();
  const std::string output = (folder / "pngquant.png").string();
  int status = 0;
  if (writeRGBPNG(*page, input)) {
    const auto start = std::chrono::steady_clock::now();
    const bool ran =
        runProgram({"pngquant", "--speed", "4", "--force", "--output", output, input});
    const double seconds = secondsSince(start);
    const auto theirs = ran ? readPNG(output) : std::nullopt;
    if (theirs) {
      const auto bytes = std::filesystem::file_size(output, error);
      fmt::print("pngquant seconds={:.3f} bytes={} mse={:.2f}\n", seconds, bytes,
                 meanSquaredError(*page, *theirs).value_or(-1));
      fmt::print("speed_ratio={:.2f}\n", seconds / best);
      fmt::print("size_ratio={:.3f}\n", static_cast<double>(ours->size()) / static_cast<double>(bytes));
    } else {
      fmt::print("pngquant failed\n");
      status = 1;
    }
  } else {
    status = 1;
  }
  std::filesystem::remove_all(folder, error);
  return status;
}

std::optional<double> parseScale(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value > 0) || value > 4) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> parseNumber(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

int usage() {
  fmt::print(stderr,
             "usage: kvn-quantize IN.png OUT.png [high|standard|eco]\n"
             "       kvn-quantize --capture-like OUT.png [WIDTH HEIGHT [SEED [SCALE]]]\n"
             "       kvn-quantize --versus-pngquant [CSS_WIDTH CSS_HEIGHT [SCALE [SEED [RUNS]]]]\n"
             "       kvn-quantize --compare REFERENCE.png OTHER.png\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--capture-like") {
    std::int64_t width = 1280;
    std::int64_t height = 20'000;
    std::int64_t seed = 1;
    if (args.size() >= 4) {
      const auto w = parseNumber(args[2]);
      const auto h = parseNumber(args[3]);
      if (!w || !h) return usage();
      width = *w;
      height = *h;
    }
    if (args.size() >= 5) {
      const auto s = parseNumber(args[4]);
      if (!s) return usage();
      seed = *s;
    }
    double scale = 1.0;
    if (args.size() >= 6) {
      const auto chosen = parseScale(args[5]);
      if (!chosen) return usage();
      scale = *chosen;
    }
    if (args.size() == 3 || args.size() > 6) return usage();
    return makeCaptureLike(args[1], width, height, static_cast<std::uint32_t>(seed), scale);
  }
  if (!args.empty() && args[0] == "--versus-pngquant") {
    std::int64_t numbers[2] = {1280, 20'000};
    double scale = kvn::CaptureScale::balanced;
    std::int64_t seed = 1;
    std::int64_t runs = 3;
    if (args.size() == 2 || args.size() > 6) return usage();
    for (std::size_t i = 1; i < std::min<std::size_t>(args.size(), 3); ++i) {
      const auto value = parseNumber(args[i]);
      if (!value) return usage();
      numbers[i - 1] = *value;
    }
    if (args.size() >= 4) {
      const auto chosen = parseScale(args[3]);
      if (!chosen) return usage();
      scale = *chosen;
    }
    if (args.size() >= 5) {
      const auto value = parseNumber(args[4]);
      if (!value) return usage();
      seed = *value;
    }
    if (args.size() >= 6) {
      const auto value = parseNumber(args[5]);
      if (!value || *value > 100) return usage();
      runs = *value;
    }
    return versusPngquant(numbers[0], numbers[1], scale, static_cast<std::uint32_t>(seed),
                          static_cast<int>(runs));
  }
  if (args.size() == 3 && args[0] == "--compare") {
    const auto reference = readPNG(args[1]);
    const auto other = readPNG(args[2]);
    if (!reference || !other) return 1;
    const auto error = meanSquaredError(*reference, *other);
    if (!error) {
      fmt::print(stderr, "the images differ in size\n");
      return 1;
    }
    fmt::print("mse={:.2f}\n", *error);
    return 0;
  }
  if (args.size() == 2 || args.size() == 3) {
    auto quality = PNGQuantizer::Quality::standard;
    if (args.size() == 3) {
      const auto chosen = PNGQuantizer::Quality::fromRawValue(args[2]);
      if (!chosen) return usage();
      quality = *chosen;
    }
    return quantize(args[0], args[1], quality);
  }
  return usage();
}
