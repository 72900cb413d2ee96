// kvn-make-library: writes a generated library into a folder, with the store's own ingest, for
// trying the application, its benchmarks and its screenshots on a library of a known shape.
//
//   kvn-make-library N HOSTS FOLDER [options]
//   kvn-make-library --preset done-when FOLDER [options]
//
// N items on HOSTS sites, or the preset: 40 items on 3 sites with 5 tags, 2 waiting, 1 failed
// and 1 broken record. Options (each takes a number unless said otherwise):
//   --tags T          tags, Japanese and English names (default 5)
//   --waiting W       items on the capture-waiting list (default 0)
//   --failed F        items whose latest capture failed (default 0)
//   --broken B        item folders with unreadable JSON records, beside the N items (default 0)
//   --newer V         item folders with records of a newer format version, beside them (default 0)
//   --generations G   the most successful captures per item (default 3)
//   --image-size WxH  the size of the PNG captures (default 320x600)
//   --no-images       a few bytes for each image instead of a picture, for large libraries
//   --seed S          the seed of everything random (default 1)
//   --now SECONDS     the moment the capture dates lie before, in seconds since 1970 (default:
//                     now); with the same seed and moment every run writes the same library
//
// The folder must not hold a library yet. Flushes to the medium are skipped while writing; the
// bytes are those of the ordinary ingest. Prints what it made as `name=value` lines.

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "Support/FixtureLibrary.hpp"

namespace {

using kvn::test::FixtureLibrary;

constexpr const char* kUsage =
    "usage: kvn-make-library N HOSTS FOLDER [options]\n"
    "       kvn-make-library --preset done-when FOLDER [options]\n"
    "options: --tags T --waiting W --failed F --broken B --newer V --generations G\n"
    "         --image-size WxH --no-images --seed S --now SECONDS\n";

template <typename Number>
std::optional<Number> number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if constexpr (std::is_signed_v<Number>) {
    if (value < 0) return std::nullopt;
  }
  return value;
}

// Reads "WxH" into the options; false when it is not two positive numbers.
bool readImageSize(std::string_view text, FixtureLibrary::Options& options) {
  const auto cross = text.find('x');
  if (cross == std::string_view::npos) return false;
  const auto width = number<std::int64_t>(text.substr(0, cross));
  const auto height = number<std::int64_t>(text.substr(cross + 1));
  if (!width || !height || *width < 1 || *height < 1) return false;
  options.imageWidth = *width;
  options.imageHeight = *height;
  return true;
}

// Reads the options after the positional arguments; false on anything it does not know.
bool readOptions(int argc, char** argv, int first, FixtureLibrary::Options& options) {
  for (int index = first; index < argc; ++index) {
    const std::string_view name = argv[index];
    if (name == "--no-images") {
      options.drawsImages = false;
      continue;
    }
    if (index + 1 >= argc) return false;
    const std::string_view value = argv[++index];
    if (name == "--image-size") {
      if (!readImageSize(value, options)) return false;
      continue;
    }
    if (name == "--seed") {
      const auto seed = number<std::uint32_t>(value);
      if (!seed) return false;
      options.seed = *seed;
      continue;
    }
    const auto count = number<std::int64_t>(value);
    if (!count) return false;
    if (name == "--tags") {
      options.tagCount = *count;
    } else if (name == "--waiting") {
      options.waitingCount = *count;
    } else if (name == "--failed") {
      options.failedCount = *count;
    } else if (name == "--broken") {
      options.brokenCount = *count;
    } else if (name == "--newer") {
      options.newerFormatCount = *count;
    } else if (name == "--generations") {
      options.maximumGenerations = *count;
    } else if (name == "--now") {
      options.now = kvn::Date(std::chrono::seconds(*count));
    } else {
      return false;
    }
  }
  return true;
}

int usageError() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  FixtureLibrary::Options options;
  std::string folder;
  int firstOption = 0;
  if (argc >= 3 && std::string_view(argv[1]) == "--preset") {
    if (argc < 4 || std::string_view(argv[2]) != "done-when") return usageError();
    options = FixtureLibrary::doneWhen(FixtureLibrary::wholeSecondsNow());
    folder = argv[3];
    firstOption = 4;
  } else if (argc >= 4) {
    const auto items = number<std::int64_t>(argv[1]);
    const auto hosts = number<std::int64_t>(argv[2]);
    if (!items || !hosts) return usageError();
    options.itemCount = *items;
    options.hostCount = *hosts;
    folder = argv[3];
    firstOption = 4;
  } else {
    return usageError();
  }
  if (!readOptions(argc, argv, firstOption, options)) return usageError();

  try {
    const auto start = std::chrono::steady_clock::now();
    const FixtureLibrary::Summary summary = FixtureLibrary::generate(folder, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fmt::print("library={}\n", folder);
    fmt::print("items={}\nhosts={}\ntags={}\n", summary.itemIDs.size(), summary.hosts.size(),
               summary.tags.size());
    fmt::print("waiting={}\nfailed={}\nbroken={}\nnewer={}\n", summary.waitingIDs.size(),
               summary.failedIDs.size(), summary.brokenIDs.size(), summary.newerFormatIDs.size());
    fmt::print("images={}\nseconds={:.2f}\n", summary.imageCount, seconds);
  } catch (const std::exception& error) {
    fmt::print(stderr, "kvn-make-library: {}\n", error.what());
    return 1;
  }
  return 0;
}
