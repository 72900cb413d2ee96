#pragma once

#include <glib.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kvn::test {

// The command line `PROGRAM [N] [FOLDER]` of the library benchmarks: N items (a positive
// number, `defaultItemCount` when left out) and the folder their library is made in. With
// FOLDER that folder is used and kept for later runs; without it a new temporary folder is made
// and removed when this goes away.
class BenchmarkFolder {
 public:
  BenchmarkFolder(int argc, char** argv, std::string_view program, std::int64_t defaultItemCount)
      : itemCount_(defaultItemCount), keeps_(argc > 2) {
    if (argc > 1) {
      const std::string_view argument = argv[1];
      const auto [end, error] =
          std::from_chars(argument.data(), argument.data() + argument.size(), itemCount_);
      if (error != std::errc() || end != argument.data() + argument.size() || itemCount_ < 1) {
        std::fprintf(stderr, "usage: %.*s [N] [FOLDER]  (N: a positive number of items)\n",
                     static_cast<int>(program.size()), program.data());
        exitStatus_ = 2;
        return;
      }
    }
    if (keeps_) {
      folder_ = argv[2];
      return;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(program) + "-XXXXXX")).string();
    if (!g_mkdtemp(pattern.data())) {
      std::fprintf(stderr, "cannot create a temporary folder\n");
      exitStatus_ = 1;
      return;
    }
    folder_ = pattern;
  }
  ~BenchmarkFolder() {
    if (keeps_ || folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  BenchmarkFolder(const BenchmarkFolder&) = delete;
  BenchmarkFolder& operator=(const BenchmarkFolder&) = delete;

  // 0 when the command line was right and the folder is there; otherwise the program's exit
  // status, the reason already printed.
  int exitStatus() const { return exitStatus_; }
  std::int64_t itemCount() const { return itemCount_; }
  const std::filesystem::path& path() const { return folder_; }

 private:
  std::int64_t itemCount_;
  bool keeps_;
  std::filesystem::path folder_;
  int exitStatus_ = 0;
};

}  // namespace kvn::test
