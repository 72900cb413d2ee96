#include "KVNCore/Storage/LibraryUsage.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::LibraryUsage {

namespace {

// Adds without wrapping: a total beyond the 64-bit range stays at its largest value.
std::int64_t saturatingAdd(std::int64_t total, std::uintmax_t size) {
  constexpr auto kLargest = std::numeric_limits<std::int64_t>::max();
  if (size >= static_cast<std::uintmax_t>(kLargest - total)) return kLargest;
  return total + static_cast<std::int64_t>(size);
}

struct Unit {
  double factor;
  std::string_view text;
};

// The decimal units of file sizes; a 64-bit byte count stays below 10 EB.
constexpr std::array<Unit, 6> kUnits{{
    {1e3, "%.1f kB"},
    {1e6, "%.1f MB"},
    {1e9, "%.1f GB"},
    {1e12, "%.1f TB"},
    {1e15, "%.1f PB"},
    {1e18, "%.1f EB"},
}};

// Byte counts below this are shown in bytes, as whole numbers.
constexpr double kUnitStep = 1000.0;

}  // namespace

std::int64_t directorySize(const std::filesystem::path& folder, FileManager& fileManager,
                           std::stop_token stop) {
  // Subfolders are listed beneath the opened folder, so none is reached through a link, even
  // one swapped in during the walk; folders of another file system (a mount inside the library)
  // are not entered.
  std::optional<RootFolder> root;
  std::uint64_t device = 0;
  std::vector<FileEntry> entries;
  try {
    root.emplace(RootFolder::open(folder));
    device = root->device();
    entries = fileManager.contentsOfDirectoryAt(*root, {});
  } catch (const std::system_error&) {
    return 0;
  }
  std::int64_t total = 0;
  // Folders still to list, relative to the opened one; a worklist rather than recursion, so a
  // deep tree cannot exhaust the stack of the worker thread.
  std::vector<std::filesystem::path> pending;
  const auto account = [&](const std::filesystem::path& parent,
                           const std::vector<FileEntry>& listed) {
    for (const FileEntry& entry : listed) {
      if (entry.kind == FileKind::regularFile) {
        total = saturatingAdd(total, entry.size);
      } else if (entry.kind == FileKind::directory && entry.device == device) {
        pending.push_back(parent / entry.name);
      }
    }
  };
  account({}, entries);
  while (!pending.empty() && !stop.stop_requested()) {
    const std::filesystem::path next = std::move(pending.back());
    pending.pop_back();
    try {
      entries = fileManager.contentsOfDirectoryAt(*root, next);
    } catch (const std::system_error&) {
      continue;
    }
    account(next, entries);
  }
  return total;
}

std::string displayText(std::int64_t bytes) {
  const double magnitude = std::fabs(static_cast<double>(bytes));
  if (magnitude < kUnitStep) return KVNLocalization::text("%lld バイト", {bytes});
  for (std::size_t i = 0; i < kUnits.size(); ++i) {
    const double value = static_cast<double>(bytes) / kUnits[i].factor;
    // A value that would show as 1000.0 moves to the next unit ("1.0 MB", not "1000.0 kB").
    const bool roundsToNextUnit = std::round(std::fabs(value) * 10.0) >= kUnitStep * 10.0;
    if (!roundsToNextUnit || i + 1 == kUnits.size()) {
      return KVNLocalization::text(kUnits[i].text, {value});
    }
  }
  return {};
}

}  // namespace kvn::LibraryUsage
