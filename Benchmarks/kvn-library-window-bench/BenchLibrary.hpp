#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kvn::bench {

// The shape of the library a run uses, and where a kept one lives.
struct Arguments {
  std::int64_t itemCount = 0;
  std::optional<std::filesystem::path> libraryCache;
  bool drawsImages = true;
};

// The tags of the item that holds many, so that the others' list of existing tags is long; the
// detail pane's steps add one of them.
constexpr int kLibraryTags = 1'000;
// A site of many pages, each captured twice, for the site difference window.
constexpr std::string_view kSiteDiffDomain = "site-diff-bench.example";

// The ids of the detail pane's items.
struct DetailItems {
  std::string manyGenerations;
  std::string longTexts;
};

// The ids of the secondary windows' items.
struct SecondaryItems {
  std::string bigCapture;
  std::string bodyText;
};

// The library of the arguments' shape: the one kept in the cache folder, made there first when
// it is not yet; otherwise a new one in `temporary`. Made under another name and renamed when
// complete, so an interrupted run leaves nothing that a later run would take for a library.
std::filesystem::path prepareLibrary(const Arguments& arguments,
                                     const std::filesystem::path& temporary);
// Adds the detail pane's items to `library`, unless an earlier run on it did; their ids are kept
// in a file beside it.
DetailItems prepareDetailItems(const std::filesystem::path& library);
// Adds the secondary windows' items to `library`, unless an earlier run on it did; their ids are
// kept in a file beside it.
SecondaryItems prepareSecondaryItems(const std::filesystem::path& library);
// The settings file of the run, naming the library as its location, and the XDG folders, all
// inside `folder`, so that nothing of the user's is read or written. Before the toolkit starts.
void prepareEnvironment(const std::filesystem::path& folder, const std::filesystem::path& library);

}  // namespace kvn::bench
