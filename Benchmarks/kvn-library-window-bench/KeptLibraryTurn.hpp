#pragma once

#include <filesystem>

namespace kvn::bench {

// Holds the kept library of one shape for this run alone, waiting while another run has it. Two
// copies of the application on one library are refused (the second shows "Kavenna is already
// running" over its window and takes no clicks), so runs started side by side on the same kept
// library take turns; runs on libraries of other shapes go on at once. The operating system
// lets go of the lock when the run ends, however it ends.
class KeptLibraryTurn {
 public:
  explicit KeptLibraryTurn(const std::filesystem::path& lockFile);
  ~KeptLibraryTurn();
  KeptLibraryTurn(const KeptLibraryTurn&) = delete;
  KeptLibraryTurn& operator=(const KeptLibraryTurn&) = delete;

 private:
  int descriptor_ = -1;
};

}  // namespace kvn::bench
