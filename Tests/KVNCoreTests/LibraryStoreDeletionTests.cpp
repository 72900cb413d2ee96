#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Library/GenerationPrunePolicy.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Library/LibraryStoreError.hpp"
#include "KVNPlatform/Files/TrashFolder.hpp"
#include "Support/FaultInjectingFileManager.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using test::bytesOf;
using test::dateAt;
using test::entryNames;
using test::failedAttempt;
using test::fileText;
using test::folderContents;
using test::succeededAttempt;

constexpr std::string_view kURL = "https://example.com/news/article";

// A library with one item of three generations:
//   1 succeeded: capture-pc.png, tablet and smartphone images, og.jpg, text@1.txt, a video,
//     Open Graph title "One", description "First";
//   2 succeeded: capture-pc@2.png, og@2.jpg, text@2.txt, Open Graph title "Two", description
//     "Second";
//   3 failed, without a path.
// The item's card thumbnail is set, as the library view sets it after a capture.
class LibraryStoreDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureAttempt first = succeededAttempt(dateAt(1'700'000'000), "image-1");
    first.bodyText = "Body one";
    first.pageDescription = "First";
    first.ogp = OGPMetadata{.ogTitle = "One"};
    first.ogImageData = bytesOf("og-1");
    first.variants = {
        CaptureVariantImage{ResponsiveWidth::tablet, bytesOf("tablet-1"), CaptureFormat::png,
                            768, 5000, 1.0},
        CaptureVariantImage{ResponsiveWidth::sp, bytesOf("sp-1"), CaptureFormat::png, 390, 9000,
                            1.0},
    };
    id = store.ingest(kURL, first).id;
    store.attachVideo(id, "capture-pc.png", bytesOf("video-bytes"), 1000, 800, 10.0, 30,
                      dateAt(1'700'000'010), CaptureWidths{});

    CaptureAttempt second = succeededAttempt(dateAt(1'700'000'100), "image-2");
    second.bodyText = "Body two";
    second.pageDescription = "Second";
    second.ogp = OGPMetadata{.ogTitle = "Two"};
    second.ogImageData = bytesOf("og-2");
    store.ingest(kURL, second);
    ItemMetadata item = store.ingest(kURL, failedAttempt(dateAt(1'700'000'200)));
    item.capture.thumbPath = "thumb-card.png";
    store.saveItem(item);
    test::writeText(folder() / "thumb-card.png", "thumbnail");
  }

  std::filesystem::path folder() const { return library.path() / "items" / id; }
  ItemMetadata reloaded() const { return LibraryStore(library.path()).loadItem(id); }

  test::TemporaryDirectory library;
  LibraryStore store{library.path()};
  std::string id;
};

TEST_F(LibraryStoreDeletion, DeletingTheLatestSuccessfulGenerationRebuildsFromWhatRemains) {
  const ItemMetadata item = store.deleteGeneration(id, "capture-pc@2.png");

  ASSERT_EQ(item.captures.size(), 2u);
  EXPECT_EQ(item.capture.pcPath, "capture-pc.png");
  EXPECT_EQ(item.capture.width, 1280);
  EXPECT_EQ(item.capture.format, CaptureFormat::png);
  // Status and time still come from the failed generation, the last one in the list.
  EXPECT_EQ(item.capture.captureStatus, CaptureStatus::failed);
  EXPECT_EQ(item.capture.capturedAt, dateAt(1'700'000'200));
  EXPECT_FALSE(item.capture.thumbPath.has_value());
  ASSERT_TRUE(item.content.has_value());
  EXPECT_EQ(item.content->bodyText, "Body one");
  EXPECT_EQ(item.ogp, (OGPMetadata{.ogTitle = "One"}));
  EXPECT_EQ(item.description, "First");
  EXPECT_EQ(item.ogImage, "og.jpg");

  const auto files = folderContents(folder());
  for (const char* gone : {"capture-pc@2.png", "og@2.jpg", "text@2.txt"}) {
    EXPECT_EQ(files.count(gone), 0u) << gone;
  }
  for (const char* kept : {"capture-pc.png", "og.jpg", "text@1.txt", "thumb-card.png"}) {
    EXPECT_EQ(files.count(kept), 1u) << kept;
  }
  EXPECT_EQ(reloaded().toJSON(), item.toJSON());
}

TEST_F(LibraryStoreDeletion, DeletingAnOlderGenerationKeepsThePageDataAndRemovesItsFiles) {
  const ItemMetadata before = reloaded();
  const ItemMetadata item = store.deleteGeneration(id, "capture-pc.png");

  ASSERT_EQ(item.captures.size(), 2u);
  EXPECT_EQ(item.capture.thumbPath, "thumb-card.png");
  EXPECT_EQ(item.capture.pcPath, "capture-pc@2.png");
  EXPECT_EQ(item.content, before.content);
  EXPECT_EQ(item.ogp, before.ogp);
  EXPECT_EQ(item.description, before.description);
  EXPECT_EQ(item.ogImage, "og@2.jpg");
  EXPECT_EQ(entryNames(folder()),
            (std::vector<std::string>{"capture-pc@2.png", "metadata.json", "og@2.jpg",
                                      "text@2.txt", "thumb-card.png"}));
}

TEST_F(LibraryStoreDeletion, AFileAnotherGenerationStillNamesStays) {
  // The second generation names the first one's Open Graph image as well.
  ItemMetadata item = reloaded();
  item.captures[1].ogImageFile = "og.jpg";
  store.saveItem(item);
  item = store.deleteGeneration(id, "capture-pc.png");
  EXPECT_EQ(fileText(folder() / "og.jpg"), "og-1");
  EXPECT_FALSE(std::filesystem::exists(folder() / "capture-pc.png"));
}

TEST_F(LibraryStoreDeletion, ABodyTextFileThatARemainingGenerationReadsIsKept) {
  // "capture-pc@x.png" carries no number, so it reads text@1.txt just as "capture-pc.png".
  ItemMetadata item = reloaded();
  item.captures[1].path = "capture-pc@x.png";
  std::filesystem::rename(folder() / "capture-pc@2.png", folder() / "capture-pc@x.png");
  store.saveItem(item);

  const std::string newest =
      *store.ingest(kURL, succeededAttempt(dateAt(1'700'000'300))).captures.back().path;

  item = store.deleteGeneration(id, "capture-pc.png");
  EXPECT_EQ(fileText(folder() / "text@1.txt"), "Body one");
  EXPECT_FALSE(std::filesystem::exists(folder() / "capture-pc.png"));
  // The text still serves the generation that becomes the latest successful one.
  EXPECT_FALSE(store.losesSearchContentWhenDeletingGeneration(id, newest));
  item = store.deleteGeneration(id, newest);
  ASSERT_TRUE(item.content.has_value());
  EXPECT_EQ(item.content->bodyText, "Body one");
}

TEST_F(LibraryStoreDeletion, TheLastGenerationAndUnknownTargetsChangeNothing) {
  const auto before = folderContents(folder());
  const ItemMetadata read = reloaded();
  EXPECT_EQ(store.deleteGeneration(id, "capture-pc@9.png").toJSON(), read.toJSON());
  // By position only a failed generation without a path, captured at the expected time.
  struct Case {
    std::int64_t index;
    Date capturedAt;
  };
  const Case cases[] = {
      {2, dateAt(1'700'000'201)}, {0, dateAt(1'700'000'000)}, {-1, dateAt(1'700'000'200)},
      {3, dateAt(1'700'000'200)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.deleteGeneration(id, c.index, c.capturedAt).toJSON(), read.toJSON())
        << c.index;
  }
  EXPECT_EQ(folderContents(folder()), before);

  test::TemporaryDirectory other;
  LibraryStore single(other.path());
  const ItemMetadata only = single.ingest(kURL, succeededAttempt(dateAt(1'700'000'000)));
  const auto files = folderContents(other.path() / "items" / only.id);
  EXPECT_EQ(single.deleteGeneration(only.id, "capture-pc.png").captures.size(), 1u);
  EXPECT_EQ(folderContents(other.path() / "items" / only.id), files);
}

TEST_F(LibraryStoreDeletion, AFailedGenerationIsDeletedByPosition) {
  const ItemMetadata item = store.deleteGeneration(id, 2, dateAt(1'700'000'200));
  ASSERT_EQ(item.captures.size(), 2u);
  EXPECT_EQ(item.capture.captureStatus, CaptureStatus::succeeded);
  EXPECT_EQ(item.capture.capturedAt, dateAt(1'700'000'100));
  // It was not the latest successful generation: the thumbnail and page data stay.
  EXPECT_EQ(item.capture.thumbPath, "thumb-card.png");
  EXPECT_EQ(item.content->bodyText, "Body two");
}

TEST_F(LibraryStoreDeletion, UnreadableBodyTextOfTheNextLatestGenerationLosesTheSearchContent) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // text@1.txt; none removes it
    bool loses;
  };
  const Case cases[] = {
      {"readable", std::string("Body one"), false},
      {"exactly at the limit", std::string(1'000'000, 'a'), false},
      {"over the limit", std::string(1'000'001, 'a'), true},
      {"not UTF-8", std::string("Body \xC3\x28"), true},
      {"empty", std::string(), true},
      {"missing", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory copy;
    std::filesystem::copy(library.path(), copy.path(),
                          std::filesystem::copy_options::recursive);
    LibraryStore copied(copy.path());
    const auto textFile = copy.path() / "items" / id / "text@1.txt";
    std::filesystem::remove(textFile);
    if (c.text) test::writeText(textFile, *c.text);

    EXPECT_EQ(copied.losesSearchContentWhenDeletingGeneration(id, "capture-pc@2.png"), c.loses);
    // Only the latest successful generation can take the text away.
    EXPECT_FALSE(copied.losesSearchContentWhenDeletingGeneration(id, "capture-pc.png"));
    const ItemMetadata item = copied.deleteGeneration(id, "capture-pc@2.png");
    EXPECT_EQ(item.content.has_value(), !c.loses);
  }
  EXPECT_FALSE(store.losesSearchContentWhenDeletingGeneration("no-such-item", "capture-pc.png"));
  EXPECT_FALSE(store.losesSearchContentWhenDeletingGeneration("..", "capture-pc.png"));
}

// Moves "trashed" entries into a folder of its own instead of the user's Trash; with
// `failsAfterTheMove`, the folder leaves and then the Trash fails all the same.
class RecordingTrashFileManager : public FileManager {
 public:
  explicit RecordingTrashFileManager(std::filesystem::path trash, bool failsAfterTheMove = false)
      : trash_(std::move(trash)), failsAfterTheMove_(failsAfterTheMove) {}
  TrashMove trashItem(const std::filesystem::path& path) override {
    std::filesystem::create_directories(trash_);
    std::filesystem::rename(path, trash_ / path.filename());
    if (failsAfterTheMove_) throw std::system_error(EIO, std::generic_category(), "trash");
    return TrashMove::flushed;
  }

 private:
  std::filesystem::path trash_;
  bool failsAfterTheMove_;
};

// Moves entries into one Trash of the test's, whose "files" folder cannot be flushed.
class UnflushableTrashFileManager : public FileManager {
 public:
  explicit UnflushableTrashFileManager(TrashFolder trash) : trash_(std::move(trash)) {}
  void synchronizeDirectory(const std::filesystem::path& folder) override {
    if (folder == trash_.filesFolder()) {
      throw std::system_error(EIO, std::generic_category(), "fsync");
    }
    FileManager::synchronizeDirectory(folder);
  }

 protected:
  std::vector<TrashFolder> trashesFor(const std::filesystem::path&) override { return {trash_}; }

 private:
  TrashFolder trash_;
};

TEST_F(LibraryStoreDeletion, AnItemGoesToTheTrashOrIsDeletedOnlyWhenAskedSeparately) {
  // The Trash refuses: nothing is deleted and the refusal is reported.
  test::FaultInjectingFileManager refusing(/*failAt=*/1);
  LibraryStore refused(library.path(), refusing);
  const auto before = folderContents(folder());
  try {
    refused.deleteItem(id);
    ADD_FAILURE() << "no error";
  } catch (const LibraryStoreError& error) {
    EXPECT_EQ(error.errorCase(), LibraryStoreError::Case::trashRefused);
    EXPECT_EQ(error.id(), id);
  }
  EXPECT_EQ(folderContents(folder()), before);
  EXPECT_TRUE(store.itemExists(id));

  // The user agreed to delete it for good.
  EXPECT_EQ(store.deleteItemPermanently(id), LibraryStore::DeleteOutcome::permanentlyDeleted);
  EXPECT_FALSE(std::filesystem::exists(folder()));
  EXPECT_FALSE(store.itemExists(id));
  // An item already gone counts as moved to the Trash.
  EXPECT_EQ(store.deleteItem(id), LibraryStore::DeleteOutcome::movedToTrash);
}

TEST_F(LibraryStoreDeletion, AnAcceptedItemIsMovedToTheTrashWhole) {
  test::TemporaryDirectory trash;
  RecordingTrashFileManager files(trash.path());
  LibraryStore trashing(library.path(), files);
  const auto before = folderContents(folder());
  EXPECT_EQ(trashing.deleteItem(id), LibraryStore::DeleteOutcome::movedToTrash);
  EXPECT_FALSE(std::filesystem::exists(folder()));
  EXPECT_EQ(folderContents(trash.path() / id), before);
}

// The folder left, but the Trash failed all the same (someone removed the folder meanwhile):
// that is reported as the failure it is, not as a Trash that refused (which would offer to
// delete what is gone).
TEST_F(LibraryStoreDeletion, AFailureAfterTheFolderLeftIsReportedAsAFailure) {
  test::TemporaryDirectory trash;
  RecordingTrashFileManager files(trash.path(), /*failsAfterTheMove=*/true);
  LibraryStore trashing(library.path(), files);
  try {
    trashing.deleteItem(id);
    ADD_FAILURE() << "no error";
  } catch (const LibraryStoreError& error) {
    ADD_FAILURE() << "reported as " << static_cast<int>(error.errorCase());
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EIO);
  }
  EXPECT_TRUE(std::filesystem::exists(trash.path() / id));
}

// The item went to the Trash, but the move could not be flushed: it has left the library, and
// is reported as moved but not yet safe from a power cut, neither as a failure nor as refused.
TEST_F(LibraryStoreDeletion, AMoveToTheTrashThatCannotBeFlushedIsReportedAsNotYetSafe) {
  test::TemporaryDirectory scene;
  const TrashFolder trash = TrashFolder::home(scene / "data");
  UnflushableTrashFileManager files(trash);
  LibraryStore trashing(library.path(), files);
  const auto before = folderContents(folder());
  EXPECT_EQ(trashing.deleteItem(id), LibraryStore::DeleteOutcome::movedToTrashNotYetFlushed);
  EXPECT_FALSE(store.itemExists(id));
  EXPECT_EQ(folderContents(trash.filesFolder() / id), before);
  EXPECT_TRUE(std::filesystem::exists(trash.infoFile(id)));
}

TEST_F(LibraryStoreDeletion, UnsafeIdsAreRefused) {
  for (const char* unsafe : {"..", "a/b", ""}) {
    EXPECT_FALSE(store.itemExists(unsafe)) << unsafe;
    EXPECT_THROW(store.deleteItem(unsafe), LibraryStoreError) << unsafe;
    EXPECT_THROW(store.deleteItemPermanently(unsafe), LibraryStoreError) << unsafe;
    EXPECT_THROW(store.deleteGeneration(unsafe, "capture-pc.png"), LibraryStoreError) << unsafe;
  }
  // An item folder that is a link to another folder is never followed.
  test::TemporaryDirectory elsewhere;
  test::writeText(elsewhere.path() / "keep.txt", "keep");
  std::filesystem::create_directory_symlink(elsewhere.path(), library.path() / "items" / "link");
  EXPECT_THROW(store.deleteItemPermanently("link"), LibraryStoreError);
  EXPECT_EQ(fileText(elsewhere.path() / "keep.txt"), "keep");
}

TEST(GenerationPrunePolicy, ReturnsTheOldestUnlockedSucceededGenerationsBeyondTheKept) {
  const auto generation = [](const char* path, std::int64_t seconds, bool locked = false,
                             CaptureStatus status = CaptureStatus::succeeded) {
    CaptureGeneration g;
    if (path) g.path = path;
    g.capturedAt = dateAt(seconds);
    g.locked = locked;
    g.captureStatus = status;
    return g;
  };
  const std::vector<CaptureGeneration> fiveWithSecondLocked = {
      generation("g1", 1), generation("g2", 2, true), generation("g3", 3), generation("g4", 4),
      generation("g5", 5)};
  const std::vector<CaptureGeneration> twoFailedTwoSucceeded = {
      generation(nullptr, 1, false, CaptureStatus::failed), generation("g2", 2),
      generation(nullptr, 3, false, CaptureStatus::failed), generation("g4", 4)};
  // Listed out of date order; two share a date and keep their list order.
  const std::vector<CaptureGeneration> sameDates = {generation("late", 9), generation("a", 5),
                                                    generation("b", 5)};
  struct Case {
    const char* name;
    const std::vector<CaptureGeneration>& captures;
    std::int64_t keep;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"locked one neither returned nor counted", fiveWithSecondLocked, 2, {"g1", "g3"}},
      {"keep 0 prunes nothing", fiveWithSecondLocked, 0, {}},
      {"negative keep prunes nothing", fiveWithSecondLocked, -3, {}},
      {"failed ones do not count", twoFailedTwoSucceeded, 2, {}},
      {"failed ones are never returned", twoFailedTwoSucceeded, 1, {"g2"}},
      {"equal dates keep list order", sameDates, 1, {"a", "b"}},
      {"equal dates, keep 2", sameDates, 2, {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GenerationPrunePolicy::pathsToDelete(c.captures, c.keep), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kvn
