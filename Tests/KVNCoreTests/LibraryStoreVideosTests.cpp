/*
 * Attaches and removes videos through a library store that lives in a temporary directory, and
 * checks how the video files are named, replaced, limited and cleaned up. The fixture gives each
 * test its own directory, store and item, so nothing carries over between tests. Most checks
 * compare the metadata a call returns with the files in the item's folder, and some also read the
 * record again. Tests of a refusal compare the folder before and after the call.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Library/LibraryStoreError.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using test::bytesOf;
using test::dateAt;
using test::entryNames;
using test::fileText;
using test::succeededAttempt;

// Both ingests in SetUp use this one address, so the second adds a generation to the existing item
// and does not create another.
constexpr std::string_view kURL = "https://example.com/news/article";

// An item with two succeeded generations, capture-pc.png and capture-pc@2.png; videos are
// attached with the configured widths at their defaults (PC 1280, tablet 768, smartphone 390
// points) unless a test gives others.
class LibraryStoreVideos : public ::testing::Test {
 protected:
  // The id is taken from the first ingest only; it stays right for both generations because they
  // belong to the same item.
  void SetUp() override {
    id = store.ingest(kURL, succeededAttempt(dateAt(1'700'000'000))).id;
    store.ingest(kURL, succeededAttempt(dateAt(1'700'000'100)));
  }

  // The defaults are values the store accepts, so a test that overrides one argument is refused
  // for that argument alone. The viewport height and the recording time are fixed, the latter
  // being later than both ingests.
  ItemMetadata attach(const char* generation, std::int64_t width, std::string_view data = "mp4",
                      double duration = 12.5, std::int64_t fps = 30,
                      const CaptureWidths& widths = {}) {
    return store.attachVideo(id, generation, bytesOf(data), width, 900, duration, fps,
                             dateAt(1'700'000'500), widths);
  }
  // Valid only after SetUp has filled in the id.
  std::filesystem::path folder() const { return library.path() / "items" / id; }

  // Must be declared before the store: members are constructed in this order, so the path exists
  // when the store is built, and the store is destroyed before its directory.
  test::TemporaryDirectory library;
  LibraryStore store{library.path()};
  std::string id;
};

TEST_F(LibraryStoreVideos, AVideoIsNamedAfterItsWidthAndGeneration) {
  struct Case {
    const char* generation;
    std::int64_t width;
    const char* expected;
  };
  // The width picks the label and the generation picks the suffix. 768 equals the tablet width and
  // gives "tablet", while 1000 equals no configured width and is written as a number; "@2" is
  // carried over from the capture's name.
  const Case cases[] = {
      {"capture-pc.png", 1280, "video-pc.mp4"},      {"capture-pc@2.png", 1280, "video-pc@2.mp4"},
      {"capture-pc.png", 768, "video-tablet.mp4"},   {"capture-pc@2.png", 390, "video-sp@2.mp4"},
      {"capture-pc.png", 1000, "video-1000.mp4"},    {"capture-pc@2.png", 1000, "video-1000@2.mp4"},
  };
  for (const Case& c : cases) {
    const ItemMetadata item = attach(c.generation, c.width, "bytes of the recording");
    // The generation is looked up by its path, so the check does not depend on the order of the
    // captures.
    const auto& generation =
        *std::find_if(item.captures.begin(), item.captures.end(),
                      [&](const CaptureGeneration& g) { return g.path == c.generation; });
    const std::optional<VideoAsset> video = generation.video(c.width);
    ASSERT_TRUE(video.has_value()) << c.expected;
    EXPECT_EQ(video->path, c.expected);
    // "bytes of the recording" is 22 bytes long, so the size comes from the data passed in.
    EXPECT_EQ(video->byteSize, 22);
    EXPECT_EQ(video->viewportHeight, 900);
    EXPECT_EQ(fileText(folder() / c.expected), "bytes of the recording");
  }
  // A second store opened on the same path has to read what was written to disk, which shows that
  // the six videos were saved and not just held by the first store.
  EXPECT_EQ(LibraryStore(library.path()).loadItem(id).toJSON(),
            store.loadItem(id).toJSON());
}

TEST_F(LibraryStoreVideos, RecordingAgainReplacesTheVideoOfThatWidthUnderAnAlternatingName) {
  // The first recording takes the plain name video-pc.mp4, the second a name with a UUID, and the
  // third the plain name again, since the second has freed it. A new file therefore never has the
  // name of the one it replaces.
  attach("capture-pc.png", 1280, "first");
  ItemMetadata item = attach("capture-pc.png", 1280, "second");
  ASSERT_EQ(item.captures[0].videos.size(), 1u);
  // Copied out because item is assigned again below, while this name is still needed to check that
  // its file is gone.
  const std::string replacement = item.captures[0].videos[0].path;
  // regex_match has to match the whole name, so extra text before or after the upper-case UUID
  // would fail.
  EXPECT_TRUE(std::regex_match(
      replacement, std::regex("video-pc-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                              "[0-9A-F]{12}\\.mp4")))
      << replacement;
  EXPECT_FALSE(std::filesystem::exists(folder() / "video-pc.mp4"));
  EXPECT_EQ(fileText(folder() / replacement), "second");

  item = attach("capture-pc.png", 1280, "third");
  ASSERT_EQ(item.captures[0].videos.size(), 1u);
  EXPECT_EQ(item.captures[0].videos[0].path, "video-pc.mp4");
  EXPECT_EQ(fileText(folder() / "video-pc.mp4"), "third");
  EXPECT_FALSE(std::filesystem::exists(folder() / replacement));
}

// The widths are attached as 1280, 390, 768, so neither the order of attaching nor its reverse
// would give the expected ascending list.
TEST_F(LibraryStoreVideos, VideosAreKeptInOrderOfWidth) {
  attach("capture-pc.png", 1280);
  attach("capture-pc.png", 390);
  const ItemMetadata item = attach("capture-pc.png", 768);
  std::vector<std::int64_t> widths;
  for (const VideoAsset& video : item.captures[0].videos) widths.push_back(video.width);
  EXPECT_EQ(widths, (std::vector<std::int64_t>{390, 768, 1280}));
}

TEST_F(LibraryStoreVideos, AWidthConfiguredTwiceTakesTheFirstLabel) {
  CaptureWidths widths;
  // The PC width is 1280 by default, so both labels now fit the same width and the PC label wins.
  widths[ResponsiveWidth::tablet].points = 1280;
  const ItemMetadata item = attach("capture-pc.png", 1280, "mp4", 12.5, 30, widths);
  EXPECT_EQ(item.captures[0].videos[0].path, "video-pc.mp4");
}

TEST_F(LibraryStoreVideos, AVideoOutsideTheLimitsIsRefusedBeforeAnythingIsWritten) {
  // Taken once and compared at the very end, so it covers the three table cases as well as the
  // oversized data.
  const auto before = entryNames(folder());
  struct Case {
    const char* name;
    double duration;
    std::int64_t fps;
    std::int64_t width;
  };
  // Each row spoils a single value and keeps the others acceptable, so the refusal can be traced
  // to that value.
  const Case cases[] = {
      {"zero duration", 0.0, 30, 1280},
      {"61 frames per second", 10.0, 61, 1280},
      {"zero width", 10.0, 30, 0},
  };
  for (const Case& c : cases) {
    try {
      attach("capture-pc.png", c.width, "mp4", c.duration, c.fps);
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << c.name;
    } catch (const LibraryStoreError& error) {
      EXPECT_EQ(error, LibraryStoreError::invalidMetadata(id)) << c.name;
    }
  }

  // 512 MiB and one byte, mapped but never touched: the size alone refuses it.
  const std::size_t size = 536'870'913;
  // Private anonymous pages get memory only when touched, so the large span costs almost nothing
  // as long as the size is checked before the bytes are read.
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not a null pointer.
  ASSERT_NE(mapped, MAP_FAILED);
  EXPECT_THROW(store.attachVideo(id, "capture-pc.png",
                                 std::span(static_cast<const std::uint8_t*>(mapped), size), 1280,
                                 900, 10.0, 30, dateAt(1'700'000'500), CaptureWidths{}),
               LibraryStoreError);
  // Reached even when the check above fails, because EXPECT_THROW does not leave the test.
  munmap(mapped, size);
  EXPECT_EQ(entryNames(folder()), before);
}

// The 64 records are saved straight into the item with no files behind them, which is much quicker
// than attaching 64 videos. Width 2000 is not among 1 to 64, so the attach would add a 65th record
// instead of replacing one.
TEST_F(LibraryStoreVideos, AVideoOverTheCountOfAGenerationIsRemovedAgain) {
  ItemMetadata item = store.loadItem(id);
  for (std::int64_t width = 1; width <= 64; ++width) {
    item.captures[0].videos.push_back(VideoAsset{.path = "v" + std::to_string(width) + ".mp4",
                                                 .width = width,
                                                 .viewportHeight = 900,
                                                 .durationSeconds = 1.0,
                                                 .fps = 30,
                                                 .byteSize = 3,
                                                 .recordedAt = dateAt(1'700'000'300)});
  }
  store.saveItem(item);
  // Taken after saveItem, since that call itself changes the stored record.
  const auto before = test::folderContents(folder());
  try {
    attach("capture-pc.png", 2000);
    ADD_FAILURE() << "no error";
  } catch (const LibraryStoreError& error) {
    EXPECT_EQ(error.errorCase(), LibraryStoreError::Case::invalidMetadata);
  }
  EXPECT_EQ(test::folderContents(folder()), before);
}

TEST_F(LibraryStoreVideos, AGenerationThatIsGoneHasItsOwnError) {
  try {
    attach("capture-pc@7.png", 1280);
    ADD_FAILURE() << "no error";
  } catch (const LibraryStoreError& error) {
    EXPECT_EQ(error, LibraryStoreError::generationNotFound(id));
  }
  // This is the name the file would get by the usual pattern, so its absence shows that nothing
  // was left behind under it.
  EXPECT_FALSE(std::filesystem::exists(folder() / "video-pc@7.mp4"));
}

TEST_F(LibraryStoreVideos, RemovingAVideoTakesOutTheRecordThenTheFile) {
  attach("capture-pc.png", 1280);
  attach("capture-pc.png", 390);
  const ItemMetadata read = store.loadItem(id);
  // Unknown widths and generations change nothing.
  EXPECT_EQ(store.removeVideo(id, "capture-pc.png", 768).toJSON(), read.toJSON());
  // Unlike attaching, which throws generationNotFound for a missing generation, removing returns
  // the unchanged item without an error.
  EXPECT_EQ(store.removeVideo(id, "capture-pc@9.png", 1280).toJSON(), read.toJSON());

  // The returned item, the folder and the reloaded record must all agree that only the 390 video
  // is left.
  const ItemMetadata item = store.removeVideo(id, "capture-pc.png", 1280);
  ASSERT_EQ(item.captures[0].videos.size(), 1u);
  EXPECT_EQ(item.captures[0].videos[0].width, 390);
  EXPECT_FALSE(std::filesystem::exists(folder() / "video-pc.mp4"));
  EXPECT_TRUE(std::filesystem::exists(folder() / "video-sp.mp4"));
  EXPECT_EQ(store.loadItem(id).toJSON(), item.toJSON());
}

TEST_F(LibraryStoreVideos, AFileAnotherGenerationStillNamesIsNotRemoved) {
  attach("capture-pc.png", 1280);
  // A damaged or older record lets the second generation name the same file.
  ItemMetadata item = store.loadItem(id);
  // Both generations now name video-pc.mp4. Removing the first one's record must leave the file in
  // place, or the second would point at nothing.
  item.captures[1].videos = item.captures[0].videos;
  store.saveItem(item);
  store.removeVideo(id, "capture-pc.png", 1280);
  EXPECT_TRUE(std::filesystem::exists(folder() / "video-pc.mp4"));
}

}  // namespace
}  // namespace kvn
