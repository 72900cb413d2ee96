#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "KVNPlatform/Files/AtomicFileIOError.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Library/LibraryStoreError.hpp"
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

// Lower-case host and no final "/". The second-capture test ingests another spelling and expects
// the record to keep this one.
constexpr std::string_view kURL = "https://example.com/news/article";

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder and
// no items.
class LibraryStoreIngest : public ::testing::Test {
 protected:
  // Only builds the path, following the store's layout on disk; it does not create or check the
  // folder.
  std::filesystem::path itemFolder(const std::string& id) const {
    return library.path() / "items" / id;
  }

  // Expects the call to fail with the given store error.
  template <typename Call>
  static void expectStoreError(LibraryStoreError::Case expected, Call call) {
    // Only LibraryStoreError is caught. Another exception type leaves the helper, and GoogleTest
    // reports it as a failure of the running test.
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const LibraryStoreError& error) {
      EXPECT_EQ(error.errorCase(), expected) << error.what();
    }
  }

  // Must stay declared before the store: members are initialized in declaration order, and the
  // store's initializer reads this path. Destruction runs in reverse, so the store goes before its
  // folder.
  test::TemporaryDirectory library;
  LibraryStore store{library.path(), FileManager::standard(), test::countingUUIDs()};
};

TEST_F(LibraryStoreIngest, FirstCaptureWritesEveryKindOfFileAndReturnsTheSavedRecord) {
  CaptureAttempt attempt = succeededAttempt(dateAt(1'700'000'000), "pc-image");
  attempt.bodyText = "本文のテキスト é";
  attempt.ogImageData = bytesOf("og-bytes");
  attempt.faviconData = bytesOf("icon-bytes");
  attempt.ogp = OGPMetadata{.ogTitle = "OG title"};

  const ItemMetadata item = store.ingest(kURL, attempt);

  EXPECT_EQ(item.url, kURL);
  EXPECT_EQ(item.title, "Article");
  EXPECT_TRUE(item.color.has_value());
  ASSERT_EQ(item.captures.size(), 1u);
  const CaptureGeneration& generation = item.captures[0];
  EXPECT_EQ(generation.path, "capture-pc.png");
  EXPECT_EQ(generation.ogImageFile, "og.jpg");
  EXPECT_EQ(generation.width, 1280);
  EXPECT_EQ(generation.pageDescription, "About the article");
  // The page text is held once, on the item, and not repeated in the generation; the item's copy
  // is checked further down.
  EXPECT_FALSE(generation.content.has_value());
  EXPECT_EQ(item.ogImage, "og.jpg");
  EXPECT_EQ(item.favicon, "favicon.ico");
  EXPECT_EQ(item.capture.pcPath, "capture-pc.png");
  EXPECT_FALSE(item.capture.thumbPath.has_value());
  EXPECT_EQ(item.capture.captureStatus, CaptureStatus::succeeded);
  // An assertion, not an expectation, because the next lines dereference the content.
  ASSERT_TRUE(item.content.has_value());
  EXPECT_EQ(item.content->bodyText, "本文のテキスト é");
  EXPECT_EQ(item.content->extractedBy, ContentExtractor::dom);

  const auto files = folderContents(itemFolder(item.id));
  EXPECT_EQ(entryNames(itemFolder(item.id)),
            (std::vector<std::string>{"capture-pc.png", "favicon.ico", "metadata.json", "og.jpg",
                                      "text@1.txt"}));
  EXPECT_EQ(files.at("capture-pc.png"), "pc-image");
  EXPECT_EQ(files.at("og.jpg"), "og-bytes");
  EXPECT_EQ(files.at("favicon.ico"), "icon-bytes");
  // The text is stored as its UTF-8 bytes exactly: no byte-order mark, no line end.
  EXPECT_EQ(files.at("text@1.txt"), "本文のテキスト é");

  // A second store on the same folder has to read the record from disk, so this compares what was
  // saved with what ingest returned.
  EXPECT_EQ(LibraryStore(library.path()).loadItem(item.id).toJSON(), item.toJSON());
}

TEST_F(LibraryStoreIngest, SecondCaptureOfTheSameItemTakesNumberTwoAndReplacesOnlyTheFavicon) {
  struct Case {
    const char* name;
    bool bringsFavicon;
  };
  const Case cases[] = {{"with a new favicon", true}, {"without a favicon", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own folder. In a shared one the second case would find the first case's
    // item, which already has two generations, and its captures would no longer count two. The
    // local name library is a store here and hides the fixture's folder of the same name.
    test::TemporaryDirectory folder;
    LibraryStore library(folder.path());
    CaptureAttempt first = succeededAttempt(dateAt(1'700'000'000), "image-1");
    first.ogImageData = bytesOf("og-1");
    first.faviconData = bytesOf("icon-1");
    const ItemMetadata created = library.ingest(kURL, first);

    CaptureAttempt second = succeededAttempt(dateAt(1'700'000'100), "image-2");
    second.ogImageData = bytesOf("og-2");
    // Without this the attempt brings no favicon, and the item must keep the one it has.
    if (c.bringsFavicon) second.faviconData = bytesOf("icon-2");
    // The same page, written with another letter case in the host and a final "/".
    const ItemMetadata item = library.ingest("https://EXAMPLE.com/news/article/", second);

    EXPECT_EQ(item.id, created.id);
    EXPECT_EQ(item.url, kURL);
    ASSERT_EQ(item.captures.size(), 2u);
    EXPECT_EQ(item.captures[1].path, "capture-pc@2.png");
    EXPECT_EQ(item.captures[1].ogImageFile, "og@2.jpg");
    EXPECT_EQ(item.ogImage, "og@2.jpg");
    const auto files = folderContents(folder.path() / "items" / item.id);
    // Captures add up: the image of generation 1 stays on disk, unchanged, beside that of
    // generation 2.
    EXPECT_EQ(files.at("capture-pc.png"), "image-1");
    EXPECT_EQ(files.at("capture-pc@2.png"), "image-2");
    EXPECT_EQ(files.at("text@2.txt"), "Body of the article");
    // The older generation still names its Open Graph image.
    EXPECT_EQ(files.at("og.jpg"), "og-1");
    if (c.bringsFavicon) {
      // The favicon belongs to the item, not to a generation, so only one is kept. The new file
      // takes the number of the generation that brought it, and the old file goes.
      EXPECT_EQ(item.favicon, "favicon@2.ico");
      EXPECT_EQ(files.count("favicon.ico"), 0u);
      EXPECT_EQ(files.at("favicon@2.ico"), "icon-2");
    } else {
      // The name keeps the number it was written under, so an item with two generations can still
      // point at favicon.ico.
      EXPECT_EQ(item.favicon, "favicon.ico");
      EXPECT_EQ(files.at("favicon.ico"), "icon-1");
    }
  }
}

// Works on a list of generations alone, without a store or a folder; files on disk that also block
// a number are covered by the tests that follow.
TEST(LibraryStoreGenerationNumbers, NextNumberFollowsTheHighestNumberInTheImagePaths) {
  // Takes the list by value, so moving the strings out of it leaves the table row intact for the
  // failure message.
  const auto withPaths = [](std::vector<std::optional<std::string>> paths) {
    std::vector<CaptureGeneration> captures;
    for (auto& path : paths) {
      CaptureGeneration generation;
      generation.path = std::move(path);
      captures.push_back(std::move(generation));
    }
    return captures;
  };
  struct Case {
    std::vector<std::optional<std::string>> paths;
    std::int64_t expected;
  };
  // The result is the highest number found plus one, or 1 if no path counts. A name without "@"
  // stands for 1, so capture-pc.png gives 2. Order does not matter: 3 followed by 1 gives 4.
  // Leading zeros are dropped, so 007 gives 8. The last row ends exactly on the largest 64-bit
  // signed value, the highest number that can still be given.
  const Case cases[] = {
      {{}, 1},
      {{std::nullopt, std::nullopt}, 1},  // failed generations without a path do not count
      {{"capture-pc.png"}, 2},
      {{"capture-pc@x.png"}, 1},  // no number after "@": skipped, not counted as 1
      {{"capture-pc@.png", "capture-pc.png"}, 2},
      {{"capture-pc@3.png", "capture-pc.png", std::nullopt}, 4},
      {{"capture-pc@007.png"}, 8},
      {{"capture-pc@9223372036854775806.png"}, 9223372036854775807},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryStore::nextGenerationNumber(withPaths(c.paths)), c.expected)
        << testing::PrintToString(c.paths);
  }

  // Unlike "@x", which is skipped, these numbers raise an error. Skipping them would let the count
  // start again below a number already in use.
  const char* overflowing[] = {
      "capture-pc@99999999999999999999.png",  // beyond 64 bits
      "capture-pc@9223372036854775807.png",   // no number after the largest
      "capture-pc@\xEF\xBC\x93.png",          // a full-width digit
  };
  for (const char* path : overflowing) {
    // This test has no fixture, so expectStoreError is out of reach; the same pattern is written
    // out, with the path added to the message.
    try {
      LibraryStore::nextGenerationNumber(withPaths({path}));
      ADD_FAILURE() << path;
    } catch (const LibraryStoreError& error) {
      EXPECT_EQ(error.errorCase(), LibraryStoreError::Case::generationNumberOverflow) << path;
    }
  }
}

TEST_F(LibraryStoreIngest, NumbersWhoseFilesAreLeftOverOrStillNamedAreSkipped) {
  // A leftover of an interrupted capture under number 3 pushes the new generation to 4.
  ItemMetadata item = store.ingest(kURL, succeededAttempt(dateAt(1'700'000'000), "one"));
  item = store.ingest(kURL, succeededAttempt(dateAt(1'700'000'100), "two"));
  // No generation names this file. The record alone would give 2 + 1 = 3, so only a look at the
  // folder can show that 3 is taken.
  test::writeText(itemFolder(item.id) / "capture-pc@3.png", "leftover");
  item = store.ingest(kURL, succeededAttempt(dateAt(1'700'000'200), "four"));
  EXPECT_EQ(item.captures.back().path, "capture-pc@4.png");
  // The leftover is neither overwritten nor removed by the ingest that steps over it.
  EXPECT_EQ(fileText(itemFolder(item.id) / "capture-pc@3.png"), "leftover");
}

TEST_F(LibraryStoreIngest, AnItemWithOnlyFailedGenerationsStartsAgainAtOneUnlessANameIsTaken) {
  // This generation has no image path, so it does not count towards the next number, yet its Open
  // Graph image is stored under number 1.
  CaptureAttempt failedWithImage = failedAttempt(dateAt(1'700'000'000));
  failedWithImage.ogImageData = bytesOf("og-of-failure");
  ItemMetadata item = store.ingest(kURL, failedWithImage);
  EXPECT_EQ(item.captures[0].ogImageFile, "og.jpg");

  // Without an Open Graph image nothing of number 1 is taken.
  CaptureAttempt plain = succeededAttempt(dateAt(1'700'000'100), "plain");
  // Only asks which names the attempt would use under number 1. Neither of them is og.jpg, so
  // number 1 would be free for this attempt.
  const std::set<std::string> names = LibraryStore::candidateFileNames(1, plain);
  EXPECT_EQ(names, (std::set<std::string>{"capture-pc.png", "text@1.txt"}));

  // With one, og.jpg is still named by the failed generation, so number 2 is used.
  CaptureAttempt withImage = succeededAttempt(dateAt(1'700'000'100), "second");
  // The names for number 1 now include og.jpg, which is taken. The whole generation moves to 2, so
  // that its files share one number.
  withImage.ogImageData = bytesOf("og-2");
  item = store.ingest(kURL, withImage);
  EXPECT_EQ(item.captures.back().path, "capture-pc@2.png");
  EXPECT_EQ(item.captures.back().ogImageFile, "og@2.jpg");
  // Reusing number 1 would have replaced this image, which the failed generation still names.
  EXPECT_EQ(fileText(itemFolder(item.id) / "og.jpg"), "og-of-failure");
}

TEST_F(LibraryStoreIngest, FailedAttemptsBecomeGenerationsWithoutAnImage) {
  // A failure for a URL without an item makes the item, titled with the URL.
  const ItemMetadata created = store.ingest(kURL, failedAttempt(dateAt(1'700'000'000)));
  EXPECT_EQ(created.title, kURL);
  ASSERT_EQ(created.captures.size(), 1u);
  EXPECT_EQ(created.captures[0].captureStatus, CaptureStatus::failed);
  EXPECT_FALSE(created.captures[0].path.has_value());
  // With no image, text or icon in the attempt, the record is the only file.
  EXPECT_EQ(entryNames(itemFolder(created.id)), std::vector<std::string>{"metadata.json"});

  // A failure after a success keeps the page data and points the summary at the last image.
  CaptureAttempt good = succeededAttempt(dateAt(1'700'000'100));
  // Gives the item Open Graph data, so that the later comparison shows a value being kept and not
  // just two empty fields.
  good.ogp = OGPMetadata{.ogType = "article"};
  const ItemMetadata before = store.ingest(kURL, good);
  // Differs from both capture times, so a mix-up between the planned and the actual time would
  // show.
  const Date scheduled = dateAt(1'700'000'150);
  const ItemMetadata after =
      store.ingest(kURL, failedAttempt(dateAt(1'700'000'200)), scheduled);

  const CaptureGeneration& failure = after.captures.back();
  EXPECT_EQ(failure.captureStatus, CaptureStatus::failed);
  EXPECT_EQ(failure.failureReason, FailureReason::timeout);
  EXPECT_EQ(failure.scheduledFor, scheduled);
  // These are optionals, so the test is for presence: even a stored width of 0 would fail it.
  EXPECT_FALSE(failure.format || failure.width || failure.variants || failure.ogp ||
               failure.pageDescription);
  // The summary now mixes two generations: status and time come from the failed attempt, the image
  // path from the last successful one.
  EXPECT_EQ(after.capture.captureStatus, CaptureStatus::failed);
  EXPECT_EQ(after.capture.capturedAt, dateAt(1'700'000'200));
  EXPECT_EQ(after.capture.pcPath, before.capture.pcPath);
  EXPECT_EQ(after.title, before.title);
  EXPECT_EQ(after.description, before.description);
  EXPECT_EQ(after.ogp, before.ogp);
  EXPECT_EQ(after.content, before.content);
}

TEST_F(LibraryStoreIngest, PageMetadataFollowsTheAttemptOnlyWhenItWasRead) {
  CaptureAttempt first = succeededAttempt(dateAt(1'700'000'000));
  first.ogp = OGPMetadata{.ogTitle = "Stored"};
  const ItemMetadata before = store.ingest(kURL, first);

  // Metadata not read: description, Open Graph data and content stay; the generation has none.
  CaptureAttempt unread = succeededAttempt(dateAt(1'700'000'100));
  // The flag decides, not the data: the attempt still carries a body text and an Open Graph title,
  // and both must be ignored.
  unread.metaFetched = false;
  unread.ogp = OGPMetadata{.ogTitle = "Ignored"};
  ItemMetadata item = store.ingest(kURL, unread);
  EXPECT_EQ(item.description, before.description);
  EXPECT_EQ(item.ogp, before.ogp);
  EXPECT_EQ(item.content, before.content);
  EXPECT_FALSE(item.captures.back().ogp || item.captures.back().pageDescription);
  // The capture itself succeeded and became generation 2; only its text file is left out.
  EXPECT_FALSE(std::filesystem::exists(itemFolder(item.id) / "text@2.txt"));

  // Read, with an empty body text, no description and an empty Open Graph record: all cleared.
  CaptureAttempt emptied = succeededAttempt(dateAt(1'700'000'200));
  emptied.bodyText = "";
  emptied.pageDescription = std::nullopt;
  // A record with no field set counts as no Open Graph data, so the item ends up with an empty
  // optional and not with an empty record.
  emptied.ogp = OGPMetadata{};
  item = store.ingest(kURL, emptied);
  EXPECT_FALSE(item.description.has_value());
  EXPECT_FALSE(item.ogp.has_value());
  EXPECT_FALSE(item.content.has_value());
  EXPECT_FALSE(item.captures.back().ogp.has_value());
  // This attempt is generation 3, and an empty body text writes no file for it.
  EXPECT_FALSE(std::filesystem::exists(itemFolder(item.id) / "text@3.txt"));
}

TEST_F(LibraryStoreIngest, VariantsRecordTriedWidthsWithoutAnImage) {
  CaptureAttempt attempt = succeededAttempt(dateAt(1'700'000'000));
  // A width that was tried without yielding an image is stored as an empty variant, while a width
  // that was not tried has no entry. Here tablet is present but blank and sp is absent.
  attempt.attemptedVariantWidths = {ResponsiveWidth::tablet};
  ItemMetadata item = store.ingest(kURL, attempt);
  ASSERT_TRUE(item.captures[0].variants.has_value());
  EXPECT_EQ(item.captures[0].variants->tablet, CaptureVariant{});
  EXPECT_FALSE(item.captures[0].variants->sp.has_value());

  CaptureAttempt withImages = succeededAttempt(dateAt(1'700'000'100));
  // Both widths are tried but only sp brings an image, so one generation holds a blank entry and a
  // filled one.
  withImages.attemptedVariantWidths = {ResponsiveWidth::tablet, ResponsiveWidth::sp};
  withImages.variants = {
      CaptureVariantImage{ResponsiveWidth::sp, bytesOf("sp-image"), CaptureFormat::png, 780, 9000,
                          2.0},
  };
  item = store.ingest(kURL, withImages);
  const auto& variants = item.captures.back().variants;
  ASSERT_TRUE(variants.has_value());
  EXPECT_EQ(variants->tablet, CaptureVariant{});
  // The variant's file shares the generation's number, here 2, and the size, scale and format are
  // stored as the attempt gave them.
  EXPECT_EQ(variants->sp, (CaptureVariant{.path = "capture-sp@2.png",
                                          .width = 780,
                                          .height = 9000,
                                          .scale = 2.0,
                                          .format = CaptureFormat::png}));
  EXPECT_EQ(fileText(itemFolder(item.id) / "capture-sp@2.png"), "sp-image");
}

TEST_F(LibraryStoreIngest, ASucceededAttemptWithoutImageBytesIsRefusedAndLeavesNothing) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> imageData;
    std::optional<CaptureFormat> format;
  };
  // Either an absent or a zero-length image is refused, and so is image data without a format. All
  // three cases share the fixture's store, which works because each must leave the items folder
  // empty for the next.
  const Case cases[] = {
      {"no image", std::nullopt, CaptureFormat::png},
      {"empty image", std::vector<std::uint8_t>{}, CaptureFormat::png},
      {"no format", bytesOf("image"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureAttempt attempt = succeededAttempt(dateAt(1'700'000'000));
    attempt.imageData = c.imageData;
    attempt.format = c.format;
    // Gives the ingest another file it could write, so a refusal that came too late would leave
    // og.jpg behind.
    attempt.ogImageData = bytesOf("og");
    expectStoreError(LibraryStoreError::Case::missingImageData,
                     [&] { store.ingest(kURL, attempt); });
    // No item folder is left behind for the new item.
    EXPECT_TRUE(entryNames(library.path() / "items").empty());
  }

  // An existing item keeps its record and files.
  const ItemMetadata item = store.ingest(kURL, succeededAttempt(dateAt(1'700'000'000)));
  // Holds file names with their contents, so the later comparison notices a changed record as well
  // as an added file.
  const auto before = folderContents(itemFolder(item.id));
  CaptureAttempt empty = succeededAttempt(dateAt(1'700'000'100));
  empty.imageData = std::vector<std::uint8_t>{};
  expectStoreError(LibraryStoreError::Case::missingImageData, [&] { store.ingest(kURL, empty); });
  EXPECT_EQ(folderContents(itemFolder(item.id)), before);
}

TEST_F(LibraryStoreIngest, AFailedSaveRemovesWhatTheIngestWrote) {
  // A body text above the record's limit passes every write and fails the save.
  const ItemMetadata item = store.ingest(kURL, succeededAttempt(dateAt(1'700'000'000)));
  const auto before = folderContents(itemFolder(item.id));
  CaptureAttempt oversized = succeededAttempt(dateAt(1'700'000'100));
  oversized.bodyText = std::string(1'000'001, 'a');
  // The item has no favicon yet, so this is one more new file that must be gone after the failed
  // save.
  oversized.faviconData = bytesOf("icon");
  expectStoreError(LibraryStoreError::Case::invalidMetadata,
                   [&] { store.ingest(kURL, oversized); });
  // The earlier generation's files and the saved record must survive the clean-up; only what this
  // ingest added may be removed.
  EXPECT_EQ(folderContents(itemFolder(item.id)), before);
}

TEST_F(LibraryStoreIngest, KnownItemsDecideWhereTheItemIsLookedUp) {
  const ItemMetadata onDisk = store.ingest(kURL, succeededAttempt(dateAt(1'700'000'000)));

  // A list without the URL's item makes a new item, although one exists on disk.
  const std::vector<ItemMetadata> unrelated;
  // A pointer to an empty list is not the same as passing no list. Without one, the store finds
  // the item on disk; with one, the list alone decides whether the page is known.
  const ItemMetadata second =
      store.ingest(kURL, succeededAttempt(dateAt(1'700'000'100)), std::nullopt, &unrelated);
  EXPECT_NE(second.id, onDisk.id);
  EXPECT_EQ(second.captures.size(), 1u);

  // A listed item that was deleted from disk meanwhile: reading it fails, nothing is written.
  std::filesystem::remove_all(itemFolder(onDisk.id));
  // The copy still has the deleted item's id, so ingest finds the page in the list and then fails
  // when it turns to the folder.
  const std::vector<ItemMetadata> stale = {onDisk};
  // The second item is still there, so the check covers other items as well as the deleted one.
  const auto before = folderContents(library.path() / "items");
  // Any standard exception will do: the test fixes that the ingest fails, not which error it
  // reports.
  EXPECT_THROW(store.ingest(kURL, succeededAttempt(dateAt(1'700'000'200)), std::nullopt, &stale),
               std::exception);
  EXPECT_EQ(folderContents(library.path() / "items"), before);
}

TEST_F(LibraryStoreIngest, TheCaptureWaitingMarkAndTheCardThumbnailReferenceAreHandledApart) {
  ItemMetadata item = store.ingest(kURL, succeededAttempt(dateAt(1'700'000'000)));
  // Both fields are set by hand and saved first, because the next ingest starts from the record on
  // disk and would not see changes made only to this copy.
  item.captureWaitingAt = dateAt(1'700'000'050);
  item.capture.thumbPath = "thumb-card.png";
  store.saveItem(item);
  item = store.ingest(kURL, succeededAttempt(dateAt(1'700'000'100)));
  // Ingest never clears a wait (the library view does after a successful capture) but always
  // drops the card thumbnail reference.
  EXPECT_EQ(item.captureWaitingAt, dateAt(1'700'000'050));
  EXPECT_FALSE(item.capture.thumbPath.has_value());
}

}  // namespace
}  // namespace kvn
