#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KavennaApp/Library/CardThumbnailSync.hpp"
#include "KavennaApp/Library/ErrorDescription.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/ViewModelLibrary.hpp"
#include "Support/FakeTimer.hpp"

namespace kvn {
namespace {

using Property = LibraryViewModel::Property;

using test::FakeTimer;

namespace fs = std::filesystem;

// A page picture of 320 × 600 pixels; each generation draws it differently.
test::FixtureImage::Page page(std::int64_t generation) {
  return test::FixtureImage::Page{.width = 320,
                                  .height = 600,
                                  .siteColour = {40, 90, 200},
                                  .variation = 7,
                                  .generation = generation};
}

// The top 360 rows of a page picture: what its card picture shows, pixel for pixel, when the
// card is stored without palette reduction (the page is narrower than a card).
std::vector<std::uint8_t> cardPixelsOf(std::int64_t generation) {
  Bitmap bitmap = test::FixtureImage::pageBitmap(page(generation));
  bitmap.cropToHeight(360);
  return std::vector<std::uint8_t>(bitmap.data(),
                                   bitmap.data() + bitmap.stride() * bitmap.height());
}

// The pixels of a stored card picture; empty when there is none or it does not decode.
std::vector<std::uint8_t> storedCardPixels(const test::ViewModelLibrary& library,
                                           const std::string& id) {
  const std::string file = test::fileText(library.store().imageURL(id, "thumb-card.png"));
  const std::optional<Bitmap> bitmap = CaptureImageDecoder::decode(
      std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()),
      {.maximumWidth = 640, .maximumHeight = 360, .maximumPixelCount = 640 * 360});
  if (!bitmap) return {};
  return std::vector<std::uint8_t>(bitmap->data(),
                                   bitmap->data() + bitmap->stride() * bitmap->height());
}

CaptureAttempt captureOf(std::int64_t generation, Date at) {
  CaptureAttempt attempt = test::succeededAttempt(at);
  attempt.imageData = test::FixtureImage::pagePNG(page(generation));
  attempt.pixelWidth = 320;
  attempt.pixelHeight = 600;
  return attempt;
}

// A library whose card pictures are stored lossless, so that they can be compared pixel for
// pixel, with one item captured once.
struct CapturedLibrary {
  FakeTimer timer;
  test::ViewModelLibrary library;
  ItemMetadata item;
  std::unique_ptr<LibraryViewModel> model;

  explicit CapturedLibrary(test::ViewModelLibrary::Item first) {
    AppSettings::setCaptureQuantizationEnabled(false, library.defaults());
    library.timer = timer.timer();
    first.image = test::FixtureImage::pagePNG(page(1));
    first.imageWidth = 320;
    first.imageHeight = 600;
    item = library.add(first);
    model = library.open();
  }

  // Stores a capture as the capture window does and runs the bookkeeping after it.
  ItemMetadata capture(const CaptureAttempt& attempt) {
    const ItemMetadata stored = library.store().ingest(item.url, attempt);
    model->finishCaptureBookkeeping(stored.id, attempt.status == CaptureStatus::succeeded);
    test::ViewModelLibrary::waitForEdits(*model);
    return stored;
  }
};

ScheduleInfo dueSchedule(std::optional<Date> reminderDueAt) {
  return ScheduleInfo{.rule = "0 9 * * *",
                      .timezone = "UTC",
                      .nextRun = test::dateAt(1'700'100'000),
                      .lastRun = test::dateAt(1'699'990'000),
                      .missedRuns = {test::dateAt(1'699'000'000)},
                      .reminderDueAt = reminderDueAt};
}

// ---- The highlight ----

TEST(CaptureHighlight, LastsEightSecondsAndALaterCaptureKeepsItsOwn) {
  FakeTimer timer;
  test::ViewModelLibrary library;
  library.timer = timer.timer();
  auto model = library.open();
  const std::string firstToken = model->recentCaptureToken();

  model->markRecentlyCaptured("a");
  const std::string secondToken = model->recentCaptureToken();
  EXPECT_NE(secondToken, firstToken);
  EXPECT_EQ(model->recentlyCapturedItemID(), "a");
  ASSERT_EQ(timer.steps.size(), 1u);
  EXPECT_EQ(timer.steps[0].delay, std::chrono::seconds(8));

  // Five seconds later another capture: the first one's end leaves the second highlighted.
  model->markRecentlyCaptured("b");
  EXPECT_NE(model->recentCaptureToken(), secondToken);
  timer.runNext();
  EXPECT_EQ(model->recentlyCapturedItemID(), "b");
  timer.runNext();
  EXPECT_EQ(model->recentlyCapturedItemID(), std::nullopt);

  // A step that comes after the view model is gone does nothing.
  model->markRecentlyCaptured("c");
  model.reset();
  timer.runNext();
}

// ---- The capture wait ----

TEST(CaptureWaiting, ASuccessfulCaptureEndsTheWaitAndTheDueReminderOnly) {
  const Date waitingSince = test::dateAt(1'699'900'000);
  const Date due = test::dateAt(1'699'950'000);
  struct Case {
    const char* name;
    std::optional<Date> waitingAt;
    std::optional<Date> reminderDueAt;
    bool succeeded;
    // The record is saved and the loaded item replaced.
    bool changes;
  };
  const Case cases[] = {
      {"waiting with a due reminder", waitingSince, due, true, true},
      {"waiting only", waitingSince, std::nullopt, true, true},
      {"due reminder only", std::nullopt, due, true, true},
      {"a failed capture leaves both", waitingSince, due, false, false},
      {"a schedule without a due reminder", std::nullopt, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    const ItemMetadata item = library.add({.url = "https://a.example/",
                                           .captureWaitingAt = c.waitingAt,
                                           .schedule = dueSchedule(c.reminderDueAt)});
    auto model = library.open();
    const std::string before = test::fileText(library.store().metadataURL(item.id));
    const LibraryItemList loaded = model->items();

    model->clearCaptureWaitingIfNeeded(item.id, c.succeeded);
    test::ViewModelLibrary::waitForEdits(*model);
    const ItemMetadata stored = library.store().loadItem(item.id);
    if (c.changes) {
      EXPECT_EQ(stored.captureWaitingAt, std::nullopt);
      EXPECT_EQ(stored.schedule, dueSchedule(std::nullopt));
      EXPECT_NE(model->items(), loaded);
      EXPECT_FALSE(model->items()->front()->isCaptureWaiting());
    } else {
      EXPECT_EQ(test::fileText(library.store().metadataURL(item.id)), before);
      EXPECT_EQ(model->items(), loaded);
    }
  }
}

// ---- Pruning ----

TEST(GenerationPruning, DeletesTheOldestUnlockedSuccessesBeyondTheSetting) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> setting;
    int successes;
    int failuresAfter;
    std::vector<int> locked;
    // Positions (oldest first) of the generations left.
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"no setting", std::nullopt, 5, 0, {}, {0, 1, 2, 3, 4}},
      {"0 keeps all", 0, 5, 0, {}, {0, 1, 2, 3, 4}},
      {"a negative setting keeps all", -3, 5, 0, {}, {0, 1, 2, 3, 4}},
      {"two oldest locked", 2, 5, 0, {0, 1}, {0, 1, 3, 4}},
      {"failures neither go nor count", 2, 2, 3, {}, {0, 1, 2, 3, 4}},
      {"keep 1 of 3", 1, 3, 0, {}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    ItemMetadata item = library.add({.url = "https://a.example/",
                                     .capturedAt = test::dateAt(1'690'000'000),
                                     .earlierCaptures = c.successes - 1});
    for (int failure = 1; failure <= c.failuresAfter; ++failure) {
      item = library.store().ingest(
          item.url, test::failedAttempt(test::dateAt(1'690'000'000 + failure * 3600)));
    }
    for (int position : c.locked) item.captures[position].locked = true;
    library.store().saveItem(item);
    if (c.setting) library.defaults().setInteger(AppSettings::maxGenerationsPerItemKey, *c.setting);
    auto model = library.open();

    model->pruneGenerationsIfNeeded(item.id);
    test::ViewModelLibrary::waitForEdits(*model);
    std::vector<std::string> expected;
    for (int position : c.kept) expected.push_back(item.captures[position].toJSON().dump());
    std::vector<std::string> stored;
    for (const CaptureGeneration& generation : library.store().loadItem(item.id).captures) {
      stored.push_back(generation.toJSON().dump());
    }
    EXPECT_EQ(stored, expected);
  }
}

// ---- The capture road ----

TEST(CaptureRoad, ASuccessfulCaptureHighlightsTheItemWithAFreshCardPicture) {
  CapturedLibrary captured({.url = "https://a.example/",
                            .captureWaitingAt = test::dateAt(1'699'900'000),
                            .schedule = dueSchedule(test::dateAt(1'699'950'000))});
  LibraryViewModel& model = *captured.model;
  // The first card picture.
  model.syncCardThumbnail(captured.item.id);
  test::ViewModelLibrary::waitForEdits(model);
  ASSERT_EQ(storedCardPixels(captured.library, captured.item.id), cardPixelsOf(1));
  const std::string tokenBefore = model.recentCaptureToken();

  const ItemMetadata stored = captured.capture(captureOf(2, test::dateAt(1'700'000'100)));
  EXPECT_EQ(storedCardPixels(captured.library, stored.id), cardPixelsOf(2));
  const ItemMetadata record = captured.library.store().loadItem(stored.id);
  EXPECT_EQ(record.capture.thumbPath, "thumb-card.png");
  EXPECT_EQ(record.captureWaitingAt, std::nullopt);
  EXPECT_EQ(record.schedule, dueSchedule(std::nullopt));

  // The reload after the steps shows the new generation, selected and highlighted.
  ASSERT_EQ(model.items()->size(), 1u);
  const LibraryItem item = model.items()->front();
  EXPECT_EQ(item->captures.size(), 2u);
  EXPECT_EQ(item->capture.thumbPath, "thumb-card.png");
  EXPECT_EQ(model.captureImageURL(*item),
            captured.library.store().imageURL(stored.id, "thumb-card.png"));
  EXPECT_EQ(model.selectedItemID(), stored.id);
  EXPECT_EQ(model.recentlyCapturedItemID(), stored.id);
  EXPECT_NE(model.recentCaptureToken(), tokenBefore);

  // Eight seconds later the highlight ends.
  ASSERT_EQ(captured.timer.steps.size(), 1u);
  EXPECT_EQ(captured.timer.steps[0].delay, std::chrono::seconds(8));
  captured.timer.runNext();
  EXPECT_EQ(model.recentlyCapturedItemID(), std::nullopt);
}

TEST(CaptureRoad, AFailedCaptureKeepsTheWaitAndCutsTheCardFromTheLastSuccess) {
  const Date waitingSince = test::dateAt(1'699'900'000);
  CapturedLibrary captured({.url = "https://a.example/", .captureWaitingAt = waitingSince});
  LibraryViewModel& model = *captured.model;
  const ItemMetadata stored = captured.capture(test::failedAttempt(test::dateAt(1'700'000'100)));

  EXPECT_EQ(storedCardPixels(captured.library, stored.id), cardPixelsOf(1));
  const ItemMetadata record = captured.library.store().loadItem(stored.id);
  EXPECT_EQ(record.capture.thumbPath, "thumb-card.png");
  EXPECT_EQ(record.captureWaitingAt, waitingSince);
  EXPECT_EQ(model.recentlyCapturedItemID(), std::nullopt);
  EXPECT_TRUE(captured.timer.steps.empty());
  EXPECT_EQ(model.selectedItemID(), stored.id);
}

// A capture whose image cannot be decoded leaves the card picture it had, named, and the log
// says that nothing was lost.
TEST(CaptureRoad, AnUndecodableImageLeavesThePreviousCardPicture) {
  test::LogRecorder log;
  CapturedLibrary captured({.url = "https://a.example/"});
  LibraryViewModel& model = *captured.model;
  model.syncCardThumbnail(captured.item.id);
  test::ViewModelLibrary::waitForEdits(model);
  const fs::path card = captured.library.store().imageURL(captured.item.id, "thumb-card.png");
  const std::string before = test::fileText(card);
  ASSERT_FALSE(before.empty());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
  };
  std::vector<std::uint8_t> truncated = test::FixtureImage::pagePNG(page(3));
  truncated.resize(truncated.size() / 2);
  const Case cases[] = {
      {"not an image", test::bytesOf("not a PNG at all")},
      {"a truncated PNG", truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureAttempt attempt = captureOf(2, test::dateAt(1'700'000'100));
    attempt.imageData = c.image;
    const ItemMetadata stored = captured.capture(attempt);
    // The ingest unnamed the picture; the bookkeeping names it again, unchanged.
    EXPECT_EQ(stored.capture.thumbPath, std::nullopt);
    EXPECT_EQ(test::fileText(card), before);
    EXPECT_EQ(captured.library.store().loadItem(stored.id).capture.thumbPath, "thumb-card.png");
    EXPECT_EQ(model.captureImageURL(*model.items()->front()), card);
  }
  EXPECT_TRUE(log.contains("失われたものはありません"));
}

// A card picture that cannot be cut is logged without the error's text, which names the item
// (and for other failures the library's folders and the user's files).
TEST(CaptureRoad, AFailedCardPictureIsLoggedInPrivateForm) {
  test::ViewModelLibrary library;
  const ItemMetadata item = library.add({.url = "https://a.example/private-page"});
  library.writeRecord(item.id, "[1, 2]");
  std::string description;
  try {
    library.store().loadItem(item.id);
  } catch (...) {
    description = ErrorDescription::of(std::current_exception());
  }
  ASSERT_NE(description.find(item.id), std::string::npos) << description;

  test::LogRecorder log;
  EXPECT_EQ(CardThumbnailSync::sync(library.store(), item.id, std::nullopt),
            CardThumbnailSync::Outcome::failed);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "store: カードサムネイルの同期に失敗しました: " + LogPrivacy::value(description));
  if (!Logger::debugEnabled()) {
    EXPECT_EQ(lines[0], "store: カードサムネイルの同期に失敗しました: <private>");
    EXPECT_EQ(lines[0].find(item.id), std::string::npos);
  }
}

TEST(CaptureRoad, DeletingGenerationsCutsTheCardAgainOrRemovesIt) {
  CapturedLibrary captured({.url = "https://a.example/"});
  LibraryViewModel& model = *captured.model;
  const ItemMetadata second = captured.capture(captureOf(2, test::dateAt(1'700'000'100)));
  const ItemMetadata failed = captured.capture(test::failedAttempt(test::dateAt(1'700'000'200)));
  const fs::path card = captured.library.store().imageURL(second.id, "thumb-card.png");
  ASSERT_EQ(storedCardPixels(captured.library, second.id), cardPixelsOf(2));

  // The latest success goes: the card shows the one before it.
  model.deleteGeneration(second.id, *second.captures[1].path);
  test::ViewModelLibrary::waitForEdits(model);
  EXPECT_EQ(storedCardPixels(captured.library, second.id), cardPixelsOf(1));
  EXPECT_EQ(model.errorMessage(), std::nullopt);

  // The only success goes: no card picture is left.
  model.deleteGeneration(second.id, *second.captures[0].path);
  test::ViewModelLibrary::waitForEdits(model);
  EXPECT_FALSE(fs::exists(card));
  const ItemMetadata record = captured.library.store().loadItem(second.id);
  EXPECT_EQ(record.capture.thumbPath, std::nullopt);
  EXPECT_EQ(record.captures.size(), 1u);
  EXPECT_EQ(model.items()->front()->capture.thumbPath, std::nullopt);

  // A failed generation goes by its position, only while its capture time is the expected one.
  captured.capture(test::failedAttempt(test::dateAt(1'700'000'300)));
  const Date failedAt = failed.captures[2].capturedAt;
  model.deleteGeneration(failed.id, 0, failedAt + std::chrono::seconds(1));
  test::ViewModelLibrary::waitForEdits(model);
  EXPECT_EQ(captured.library.store().loadItem(second.id).captures.size(), 2u);
  model.deleteGeneration(failed.id, 0, failedAt);
  test::ViewModelLibrary::waitForEdits(model);
  const ItemMetadata left = captured.library.store().loadItem(second.id);
  ASSERT_EQ(left.captures.size(), 1u);
  EXPECT_EQ(left.captures[0].capturedAt, test::dateAt(1'700'000'300));
  EXPECT_EQ(model.items()->front()->captures.size(), 1u);
}

TEST(CaptureRoad, TheGridShowsThePCImageWhileTheCardPictureIsMissing) {
  CapturedLibrary captured({.url = "https://a.example/"});
  LibraryViewModel& model = *captured.model;
  const ItemMetadata stored = captured.capture(captureOf(2, test::dateAt(1'700'000'100)));
  const fs::path card = captured.library.store().imageURL(stored.id, "thumb-card.png");
  ASSERT_EQ(model.captureImageURL(*model.items()->front()), card);

  fs::remove(card);
  test::ViewModelLibrary::reloadAndWait(model);
  EXPECT_EQ(model.captureImageURL(*model.items()->front()),
            captured.library.store().imageURL(stored.id, *stored.capture.pcPath));
}

}  // namespace
}  // namespace kvn
