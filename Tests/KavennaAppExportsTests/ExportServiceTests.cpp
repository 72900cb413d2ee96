/*
 * Runs image, split, video and GIF exports against a real temporary folder and checks the files,
 * the messages and what is left after a failure or a cancel. Scripted panels answer each request
 * at once, and a file manager can be told to fail a chosen copy or write. A test therefore sets
 * the answer and the failure first, starts the export, waits until no export is running, and then
 * reads the folder and the view model. Success notes arrive as the model's warning message and
 * failures as its error message. A plain table test covers the choice of a panel's start folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"
#include "KavennaApp/Exports/ExportService.hpp"
#include "KavennaApp/Exports/ExportStartFolder.hpp"
#include "KavennaApp/Library/GIFExportProgress.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "Support/FileText.hpp"
#include "Support/MainLoop.hpp"
#include "Support/SolidPNG.hpp"
#include "Support/SyntheticVideo.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using KVNLocalization::text;

// Answers every panel with the path it is given (none: cancelled) and records what was asked.
class ScriptedPanels : public ExportPanels {
 public:
  std::optional<fs::path> answer;
  std::vector<SaveRequest> saves;
  std::vector<FolderRequest> folders;

  // The request is recorded before the reply, and the reply runs before this call returns. Tests
  // can therefore inspect the request as soon as the export call is back, but must set the answer
  // before it.
  void chooseSaveFile(const SaveRequest& request, Answer reply) override {
    saves.push_back(request);
    reply(answer);
  }
  void chooseFolder(const FolderRequest& request, Answer reply) override {
    folders.push_back(request);
    reply(answer);
  }
};

// The real file calls, except that a chosen call fails with a chosen error after doing part of
// its work, as a full disk or a read-only folder would: a copy or write leaves a partial file.
class FailingFiles : public FileManager {
 public:
  // One kind of call fails at a time; calls of the other kind go straight to the real file
  // manager.
  enum class Call { none, copy, write };
  Call failing = Call::none;
  // The failing call's number among its kind, from 1.
  int failAt = 1;
  // EROFS and EACCES fail without leaving a file, while other errors, such as the default ENOSPC,
  // leave a partial one.
  int error = ENOSPC;

  // Counts from the start again.
  void reset() { copies_ = writes_ = 0; }

  void copyItem(const fs::path& from, const fs::path& to) override {
    // The counter moves only while copies are the failing kind, and the test is for equality. With
    // failAt 3 the first two copies work, the third throws and a fourth would work again, until a
    // reset starts the count over.
    if (failing == Call::copy && ++copies_ == failAt) fail(to);
    FileManager::copyItem(from, to);
  }
  void writeFile(const fs::path& path, std::span<const std::byte> bytes, fs::perms permissions,
                 FileCreation creation) override {
    if (failing == Call::write && ++writes_ == failAt) fail(path);
    FileManager::writeFile(path, bytes, permissions, creation);
  }

 private:
  // The partial text lands on the path the failing call was given. A test that finds its old
  // destination unchanged thus also shows that the export did not aim that call at the destination
  // itself.
  [[noreturn]] void fail(const fs::path& path) {
    if (error != EROFS && error != EACCES) test::writeText(path, "partial");
    throw std::system_error(error, std::generic_category(), "injected");
  }
  int copies_ = 0;
  int writes_ = 0;
};

// Everything in a folder, file names with their bytes.
std::map<std::string, std::string> contentsOf(const fs::path& folder) {
  // Looks at one level and reads each entry as a file, so it suits folders without subfolders. The
  // map lets a test compare the whole folder at once, which also exposes unexpected leftovers.
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    contents[entry.path().filename().string()] = test::fileText(entry.path());
  }
  return contents;
}

// Gives each test its own library with one item, a view model, a source folder, an output folder
// and a service wired to the scripted panels and failing files. The service is held by pointer so
// that a test can replace it with one that has other hooks.
class ExportServiceTest : public ::testing::Test {
 protected:
  ExportServiceTest() {
    // The colon and the slash in the title are there to be replaced: the exported names begin with
    // \"News_ Top_Today\".
    item_ = library_.add({.url = "https://example.com/news", .title = "News: Top/Today"});
    model_ = library_.open();
    fs::create_directories(out_);
    fs::create_directories(sources_);
    // The service gets the address of files_, so a failure that a test sets later applies to the
    // exports that follow.
    service_ = std::make_unique<ExportService>(ExportService::Services{
        .viewModel = *model_,
        .panels = panels_,
        .fileManager = &files_,
        .timeZone = TimeZones::locate("Asia/Tokyo"),
    });
    // 2024-01-01 18:04:05 UTC, in Tokyo 2024-01-02 03:04:05.
    generation_.capturedAt = Date{std::chrono::seconds{1'704'132'245}};
  }

  ~ExportServiceTest() override {
    // The service was built on the view model, so it goes first; the model then goes before the
    // library that opened it.
    service_.reset();
    model_.reset();
  }

  // Writes a source image named after the suffix and returns the entry for it. The default content
  // \"png\" is a marker for a real solid PNG; other content is written as it stands, which makes a
  // source the export refuses.
  ExportService::Entry entry(const std::string& suffix, const std::string& content = "png") {
    const fs::path source = sources_ / (suffix + ".png");
    if (content == "png") {
      test::writeText(source, test::solidPNG(10, 20, 30, 16));
    } else {
      test::writeText(source, content);
    }
    return {.menuTitle = "PC（1280px）", .url = source, .suffix = suffix};
  }

  // A tall stored image whose rows differ, so that the parts differ.
  ExportService::Entry tallEntry() {
    const fs::path source = sources_ / "tall.png";
    // 32 × 400 pixels of four bytes each make 51,200 bytes.
    Bitmap image = *Bitmap::make(32, 400, 32 * 400 * 4);
    for (std::int64_t y = 0; y < 400; ++y) {
      for (std::int64_t x = 0; x < 32; ++x) {
        std::uint8_t* pixel = image.row(y) + 4 * x;
        // The cast keeps the low eight bits, so the value repeats after 256 rows. Quarters of 100
        // rows still differ, since they start at 0, 100, 200 and 44 (300 - 256).
        pixel[0] = static_cast<std::uint8_t>(y);
        pixel[1] = pixel[2] = 0;
        pixel[3] = 255;
      }
    }
    const auto png = CaptureImageEncoder::encodePNG(image);
    test::writeText(source, std::string(png->begin(), png->end()));
    return {.menuTitle = "PC（1280px）", .url = source, .suffix = "pc"};
  }

  void waitForExports() {
    // A failed ASSERT leaves only this helper; the calling test records the failure and carries on
    // with its own checks.
    ASSERT_TRUE(test::waitUntil([&] { return service_->runningCount() == 0; },
                                std::chrono::seconds(60)));
  }

  // Detects a temporary file by its \".tmp-\" prefix, in this folder alone and not in its
  // subfolders.
  static bool holdsTemporaryFile(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with(".tmp-")) return true;
    }
    return false;
  }

  test::ViewModelLibrary library_;
  ItemMetadata item_;
  std::unique_ptr<LibraryViewModel> model_;
  // Must be declared before out_ and sources_, whose initializers use it; members are initialized
  // in the order of declaration.
  test::TemporaryDirectory folder_;
  fs::path out_ = folder_ / "out";
  fs::path sources_ = folder_ / "sources";
  ScriptedPanels panels_;
  FailingFiles files_;
  std::unique_ptr<ExportService> service_;
  CaptureGeneration generation_;
};

TEST_F(ExportServiceTest, AllWidthsGoIntoTheFolderAndARefusedImageIsCounted) {
  panels_.answer = out_;
  // The third source is no image. It must not stop the other two: they are written, and the
  // message counts one failure.
  service_->exportImages(item_, {entry("pc"), entry("tablet"), entry("sp", "not an image")},
                         generation_, 1);
  waitForExports();
  ASSERT_EQ(panels_.folders.size(), 1u);
  EXPECT_EQ(panels_.folders[0].message, text("すべての幅の画像を保存するフォルダを選んでください"));
  EXPECT_EQ(panels_.folders[0].acceptLabel, text("ここに保存"));
  const auto contents = contentsOf(out_);
  EXPECT_EQ(contents.size(), 2u);
  // The name joins the cleaned title, the suffix and the capture time in the service's time zone:
  // 18:04:05 UTC is 03:04:05 on the next day in Tokyo.
  EXPECT_EQ(contents.count("News_ Top_Today-pc-20240102-030405.png"), 1u);
  EXPECT_EQ(contents.count("News_ Top_Today-tablet-20240102-030405.png"), 1u);
  EXPECT_EQ(model_->errorMessage(),
            text("一部の画像をエクスポートできませんでした（%lld 件）。", {std::int64_t{1}}));
}

TEST_F(ExportServiceTest, AFolderExportNeverReplacesAFileItFinds) {
  panels_.answer = out_;
  const std::string name = "News_ Top_Today-pc-20240102-030405.png";
  test::writeText(out_ / name, "the user's own file");
  service_->exportImages(item_, {entry("pc"), entry("tablet")}, generation_, 1);
  waitForExports();
  // The first run finds the pc name taken and uses (2), while the tablet name is free. This second
  // run moves on to pc (3) and tablet (2), which makes five files with the user's own.
  service_->exportImages(item_, {entry("pc"), entry("tablet")}, generation_, 1);
  waitForExports();
  const auto contents = contentsOf(out_);
  EXPECT_EQ(contents.at(name), "the user's own file");
  EXPECT_EQ(contents.at("News_ Top_Today-pc-20240102-030405 (2).png"), test::solidPNG(10, 20, 30, 16));
  EXPECT_EQ(contents.count("News_ Top_Today-pc-20240102-030405 (3).png"), 1u);
  EXPECT_EQ(contents.count("News_ Top_Today-tablet-20240102-030405 (2).png"), 1u);
  EXPECT_EQ(contents.size(), 5u);
  EXPECT_FALSE(model_->errorMessage());
}

TEST_F(ExportServiceTest, OneWidthIsSavedWhereTheSavePanelSays) {
  // For a single width the panel's answer is the file to write, not a folder.
  const fs::path destination = out_ / "chosen.png";
  test::writeText(destination, "old");
  panels_.answer = destination;
  service_->exportImages(item_, {entry("pc")}, generation_, 1);
  waitForExports();
  ASSERT_EQ(panels_.saves.size(), 1u);
  EXPECT_EQ(panels_.saves[0].proposedName, "News_ Top_Today-pc-20240102-030405.png");
  EXPECT_EQ(panels_.saves[0].message, text("キャプチャ画像（PNG）の保存先を選んでください"));
  EXPECT_EQ(panels_.saves[0].mimeType, "image/png");
  // The user confirmed the replacement in the panel.
  EXPECT_EQ(test::fileText(destination), test::solidPNG(10, 20, 30, 16));
  // A count of one also shows that no temporary file stayed beside the result.
  EXPECT_EQ(contentsOf(out_).size(), 1u);
  EXPECT_FALSE(model_->errorMessage());
  EXPECT_FALSE(model_->warningMessage());
}

TEST_F(ExportServiceTest, AFailedCopyLeavesTheDestinationAsItWas) {
  struct Case {
    const char* name;
    std::string content;
    FailingFiles::Call failing;
    int error;
    // The description the message carries.
    std::string description;
  };
  const Case cases[] = {
      {"refused source", "not an image", FailingFiles::Call::none, 0,
       text("元画像を読み込めませんでした。")},
      {"full disk", "png", FailingFiles::Call::copy, ENOSPC, ""},
      {"read-only folder", "png", FailingFiles::Call::copy, EROFS, ""},
  };
  // Each round puts the old file back, restarts the call counter and clears the last error, so
  // that a message or a failure from one row cannot satisfy the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path destination = out_ / "chosen.png";
    test::writeText(destination, "old");
    panels_.answer = destination;
    files_.failing = c.failing;
    files_.error = c.error;
    files_.reset();
    model_->setErrorMessage(std::nullopt);
    service_->exportOne(item_, entry("pc", c.content), generation_);
    waitForExports();
    EXPECT_EQ(test::fileText(destination), "old");
    EXPECT_FALSE(holdsTemporaryFile(out_));
    ASSERT_TRUE(model_->errorMessage());
    // The text ends in its argument, so formatting it with an empty one gives the fixed part to
    // compare with.
    const std::string prefix = text("エクスポートに失敗しました: %@", {""});
    EXPECT_TRUE(model_->errorMessage()->starts_with(prefix)) << *model_->errorMessage();
    if (!c.description.empty()) {
      EXPECT_EQ(*model_->errorMessage(), text("エクスポートに失敗しました: %@", {c.description}));
    } else {
      // The wording of a system error is not pinned down; it is enough that something follows the
      // prefix.
      EXPECT_NE(*model_->errorMessage(), prefix);
    }
  }
}

// No answer is set, so each of the four panels is cancelled: a save, a folder for two widths, a
// folder for three parts and a save for the video.
TEST_F(ExportServiceTest, ACancelledPanelDoesNothing) {
  service_->exportImages(item_, {entry("pc")}, generation_, 1);
  service_->exportImages(item_, {entry("pc"), entry("sp")}, generation_, 1);
  service_->exportImages(item_, {entry("pc")}, generation_, 3);
  // This reference would be refused after a path is chosen. No error appears here, which shows
  // that the panel comes before that check.
  service_->exportVideo(item_, {.path = "metadata.json", .width = 1280});
  EXPECT_EQ(panels_.saves.size() + panels_.folders.size(), 4u);
  EXPECT_EQ(service_->runningCount(), 0u);
  EXPECT_FALSE(model_->errorMessage());
  EXPECT_FALSE(model_->warningMessage());
}

TEST_F(ExportServiceTest, SplitWritesItsPartsAndRemovesThemWhenOneFails) {
  panels_.answer = out_;
  // 1 and 5 parts ask nothing.
  service_->exportSplit(item_, tallEntry(), generation_, 1);
  service_->exportSplit(item_, tallEntry(), generation_, 5);
  EXPECT_TRUE(panels_.folders.empty());

  // A part count of 4 sends a single image down the split road, so a folder is asked for instead
  // of a file.
  service_->exportImages(item_, {tallEntry()}, generation_, 4);
  waitForExports();
  ASSERT_EQ(panels_.folders.size(), 1u);
  EXPECT_EQ(panels_.folders[0].message,
            text("%@ の PNG を %lld 分割して保存するフォルダを選んでください",
                 {"PC（1280px）", std::int64_t{4}}));
  auto contents = contentsOf(out_);
  ASSERT_EQ(contents.size(), 4u);
  for (int part = 1; part <= 4; ++part) {
    // Both numbers are padded to two digits, from part01-of04 to part04-of04.
    EXPECT_EQ(contents.count(fmt::format("News_ Top_Today-pc-20240102-030405-part{:02d}-of04.png",
                                         part)),
              1u);
  }
  EXPECT_EQ(model_->warningMessage(),
            text("%@ を %lld 分割して書き出しました。", {"PC（1280px）", std::int64_t{4}}));

  // The third part does not fit: the two written go again, nothing else is touched.
  const fs::path second = folder_ / "second";
  fs::create_directories(second);
  test::writeText(second / "keep.txt", "kept");
  panels_.answer = second;
  // The error is still ENOSPC, so the third write leaves a partial file as well. The comparison of
  // the whole folder below requires that file to go along with the two finished parts.
  files_.failing = FailingFiles::Call::write;
  files_.failAt = 3;
  files_.reset();
  service_->exportSplit(item_, tallEntry(), generation_, 4);
  waitForExports();
  EXPECT_EQ(contentsOf(second), (std::map<std::string, std::string>{{"keep.txt", "kept"}}));
  ASSERT_TRUE(model_->errorMessage());
  EXPECT_TRUE(model_->errorMessage()->starts_with(text("分割書き出しに失敗しました: %@", {""})));
}

TEST_F(ExportServiceTest, ASplitOfAMissingSourceReportsTheSource) {
  panels_.answer = out_;
  ExportService::Entry missing = tallEntry();
  // The entry was made while the file existed, so the loss shows up when the export reads the
  // source.
  fs::remove(missing.url);
  service_->exportSplit(item_, missing, generation_, 2);
  waitForExports();
  EXPECT_TRUE(fs::is_empty(out_));
  EXPECT_EQ(model_->errorMessage(), text("分割書き出しに失敗しました: %@",
                                         {text("元画像を読み込めませんでした。")}));
}

TEST_F(ExportServiceTest, AVideoWhoseReferenceTheStoreRefusesIsNotExported) {
  panels_.answer = out_ / "video.mp4";
  // One path names a file that is not a video, the other climbs out of the item's folder. The
  // refusal is reported before the call returns, which is why nothing waits here.
  for (const std::string path : {"metadata.json", "../other/video.mp4"}) {
    SCOPED_TRACE(path);
    model_->setErrorMessage(std::nullopt);
    service_->exportVideo(item_, {.path = path, .width = 1280});
    EXPECT_EQ(model_->errorMessage(), text("保存済み動画のファイル参照が不正です。"));
    // Cleared again so that the next check sees the GIF export's own message and not the one from
    // the video export.
    model_->setErrorMessage(std::nullopt);
    service_->exportGIF(item_, {.path = path, .width = 1280});
    EXPECT_EQ(model_->errorMessage(), text("保存済み動画のファイル参照が不正です。"));
    EXPECT_FALSE(model_->gifExportProgress());
  }
  EXPECT_EQ(service_->runningCount(), 0u);
  EXPECT_TRUE(fs::is_empty(out_));
}

// A stored scroll video of 20 seconds, small enough to convert quickly and long enough (200 GIF
// frames) that a cancel during the conversion is noticed before its end.
class VideoExportTest : public ExportServiceTest {
 protected:
  VideoExportTest() {
    const fs::path stored = model_->store().imageURL(item_.id, "video-pc.mp4");
    // 320×200 at 10 frames a second for 200 frames gives the 20 seconds stated in the asset below.
    // The file must be written before its size is read for byteSize.
    test::SyntheticVideo::write(stored, 320, 200, 10, 200);
    video_ = {.path = "video-pc.mp4",
              .width = 320,
              .viewportHeight = 200,
              .durationSeconds = 20.0,
              .fps = 10,
              .byteSize = static_cast<std::int64_t>(fs::file_size(stored))};
    stored_ = stored;
  }

  // Runs a GIF export to `destination`, calling `onReport` with the progress at each report.
  void exportGIF(const fs::path& destination,
                 const std::function<void(GIFExportProgress&)>& onReport = {}) {
    panels_.answer = destination;
    service_->exportGIF(item_, video_);
    // The progress exists as soon as the call returns, because the scripted panel has already
    // answered.
    const std::shared_ptr<GIFExportProgress> progress = model_->gifExportProgress();
    ASSERT_TRUE(progress);
    // The handler is stored in the progress's own signal, so a shared pointer captured here would
    // keep the progress alive in a cycle. The weak one lets it go when the export ends.
    progress->signalChanged().connect([this, weak = std::weak_ptr(progress), onReport] {
      if (const auto shown = weak.lock()) {
        maxTotal_ = std::max(maxTotal_, shown->totalFrames());
        if (onReport) onReport(*shown);
      }
    });
    waitForExports();
  }

  VideoAsset video_;
  fs::path stored_;
  std::int64_t maxTotal_ = 0;
};

TEST_F(VideoExportTest, MP4IsCopiedAndReported) {
  panels_.answer = out_ / "copy.mp4";
  service_->exportVideo(item_, video_);
  ASSERT_EQ(panels_.saves.size(), 1u);
  // A video's proposed name carries its width and no capture time, unlike an image's.
  EXPECT_EQ(panels_.saves[0].proposedName, "News_ Top_Today-320.mp4");
  // Read before waiting, while the copy still counts as running; the finished message then takes
  // its place.
  EXPECT_EQ(model_->warningMessage(), text("動画を書き出し中…"));
  waitForExports();
  EXPECT_EQ(model_->warningMessage(), text("動画を書き出しました（%@）。", {"copy.mp4"}));
  EXPECT_EQ(test::fileText(out_ / "copy.mp4"), test::fileText(stored_));
}

TEST_F(VideoExportTest, GIFReportsItsFramesAndItsEnd) {
  exportGIF(out_ / "loop.gif");
  ASSERT_EQ(panels_.saves.size(), 1u);
  EXPECT_EQ(panels_.saves[0].proposedName, "News_ Top_Today-320.gif");
  // The panel announces 600 pixels although the video is 320 wide, so the number is not taken from
  // the asset.
  EXPECT_EQ(panels_.saves[0].message,
            text("GIF（%lldpx・%lldfps・ループ）の保存先を選んでください",
                 {std::int64_t{600}, std::int64_t{10}}));
  // 20 seconds at 10 frames a second make 200 frames. The highest total is kept because the
  // progress is gone from the model by now.
  EXPECT_EQ(maxTotal_, 200);
  EXPECT_FALSE(model_->gifExportProgress());
  EXPECT_EQ(model_->warningMessage(), text("GIF を書き出しました（%@）。", {"loop.gif"}));
  EXPECT_TRUE(fs::is_regular_file(out_ / "loop.gif"));
}

TEST_F(VideoExportTest, AGIFThatCannotBePlacedSaysSoOnceAndLeavesTheDestination) {
  const fs::path destination = out_ / "loop.gif";
  test::writeText(destination, "the old file");
  // The conversion itself succeeds; what fails is the copy that puts the GIF in place, and it
  // leaves a partial file to be removed.
  files_.failing = FailingFiles::Call::copy;
  files_.reset();
  exportGIF(destination);
  EXPECT_FALSE(model_->gifExportProgress());
  EXPECT_EQ(model_->errorMessage(), text("GIF の書き出しに失敗しました。"));
  EXPECT_FALSE(model_->warningMessage());
  EXPECT_EQ(test::fileText(destination), "the old file");
  EXPECT_FALSE(holdsTemporaryFile(out_));
}

TEST_F(VideoExportTest, ACancelledGIFLeavesTheDestinationUntouched) {
  struct Case {
    const char* name;
    // Cancels at the first report for which it answers true; none cancels before any.
    std::function<bool(const GIFExportProgress&)> cancelAt;
  };
  const Case cases[] = {
      {"before the first frame", {}},
      {"once the total is known", [](const GIFExportProgress& p) { return p.totalFrames() > 0; }},
      {"after some frames", [](const GIFExportProgress& p) { return p.completedFrames() >= 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path destination = out_ / "loop.gif";
    test::writeText(destination, "the old file");
    model_->setWarningMessage(std::nullopt);
    panels_.answer = destination;
    service_->exportGIF(item_, video_);
    const std::shared_ptr<GIFExportProgress> progress = model_->gifExportProgress();
    ASSERT_TRUE(progress);
    // An empty function tests as false. That row cancels right after the start, before the wait
    // below begins.
    if (!c.cancelAt) {
      progress->cancel();
    } else {
      progress->signalChanged().connect([weak = std::weak_ptr(progress), cancelAt = c.cancelAt] {
        if (const auto shown = weak.lock(); shown && cancelAt(*shown)) shown->cancel();
      });
    }
    waitForExports();
    // The local shared pointer keeps the progress readable after the model has dropped it.
    EXPECT_TRUE(progress->isCancelling());
    EXPECT_FALSE(model_->gifExportProgress());
    // A cancel counts as neither success nor failure, so both messages stay empty.
    EXPECT_FALSE(model_->warningMessage());
    EXPECT_FALSE(model_->errorMessage());
    EXPECT_EQ(test::fileText(destination), "the old file");
    EXPECT_FALSE(holdsTemporaryFile(out_));
  }
}

// Every kind of export gives its files the permissions the user's umask leaves of 0666, as any
// program's saves get, whatever the mode of the stored file it copies.
TEST_F(VideoExportTest, EveryExportedFileGetsTheUsualPermissionsOfTheUmask) {
  // Stored files as private as the video road's own copies, so a copy that keeps its source's
  // mode shows.
  const ExportService::Entry pc = entry("pc");
  const ExportService::Entry tablet = entry("tablet");
  const ExportService::Entry tall = tallEntry();
  for (const fs::path& stored : {pc.url, tablet.url, tall.url, stored_}) {
    // Mode 0600 differs from what both masks below give, so a copied source mode cannot pass by
    // chance.
    fs::permissions(stored, fs::perms::owner_read | fs::perms::owner_write);
  }
  // The umask can be read only by setting it, so this call fetches the original for the restore at
  // the end. It applies to the whole process.
  const mode_t original = ::umask(0);
  for (const mode_t mask : {mode_t{027}, mode_t{002}}) {
    SCOPED_TRACE(fmt::format("umask {:03o}", mask));
    ::umask(mask);
    // Each mask gets a folder of its own, so files from the first round are not checked against
    // the second mask.
    const fs::path folder = out_ / fmt::format("{:03o}", mask);
    fs::create_directories(folder / "split");
    fs::create_directories(folder / "all");
    panels_.answer = folder / "one.png";
    service_->exportImages(item_, {pc}, generation_, 1);
    waitForExports();
    panels_.answer = folder / "split";
    service_->exportImages(item_, {tall}, generation_, 2);
    waitForExports();
    panels_.answer = folder / "all";
    service_->exportImages(item_, {pc, tablet}, generation_, 1);
    waitForExports();
    panels_.answer = folder / "copy.mp4";
    service_->exportVideo(item_, video_);
    waitForExports();
    exportGIF(folder / "loop.gif");
    EXPECT_FALSE(model_->errorMessage()) << model_->errorMessage().value_or("");

    std::vector<std::string> files;
    for (const auto& found : fs::recursive_directory_iterator(folder)) {
      if (!found.is_regular_file()) continue;
      files.push_back(fs::relative(found.path(), folder).string());
      struct stat status {};
      ASSERT_EQ(::lstat(found.path().c_str(), &status), 0);
      // Mask 027 turns 0666 into 0640 and mask 002 into 0664. Comparing under 07777 also catches a
      // stray set-user-ID, set-group-ID or sticky bit.
      EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask) << files.back();
    }
    // One image, two parts, two widths, the MPEG-4 copy and the GIF.
    EXPECT_EQ(files.size(), 7u);
  }
  ::umask(original);
}

// Every kind of export names the folder it writes into before anything is written there, so
// that a later start-up can sweep what an export that stopped midway left in it.
TEST_F(VideoExportTest, EveryExportNamesItsFolderBeforeWritingThere) {
  std::vector<fs::path> named;
  std::vector<bool> emptyWhenNamed;
  // Replaces the fixture's service with one that reports each folder, and notes at that moment
  // whether the folder is still empty.
  service_ = std::make_unique<ExportService>(ExportService::Services{
      .viewModel = *model_,
      .panels = panels_,
      .fileManager = &files_,
      .willWriteInto =
          [&](const fs::path& folder) {
            named.push_back(folder);
            emptyWhenNamed.push_back(fs::is_empty(folder));
          },
  });
  const ExportService::Entry pc = entry("pc");
  const ExportService::Entry tall = tallEntry();
  struct Case {
    const char* folder;
    const char* savedName;  // null: a folder export
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"one", "one.png", [&] { service_->exportImages(item_, {pc}, generation_, 1); }},
      {"split", nullptr, [&] { service_->exportImages(item_, {tall}, generation_, 2); }},
      {"all", nullptr, [&] { service_->exportImages(item_, {pc, entry("sp")}, generation_, 1); }},
      {"mp4", "copy.mp4", [&] { service_->exportVideo(item_, video_); }},
      {"gif", "loop.gif", [&] { service_->exportGIF(item_, video_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = out_ / c.folder;
    fs::create_directories(folder);
    // A save panel answers with a file and a folder panel with the folder itself; in both cases
    // the folder is what must be named.
    panels_.answer = c.savedName ? folder / c.savedName : folder;
    named.clear();
    emptyWhenNamed.clear();
    c.run();
    waitForExports();
    // Exactly one entry is expected, even for the export that writes two images or two parts.
    EXPECT_EQ(named, std::vector<fs::path>{folder});
    EXPECT_EQ(emptyWhenNamed, std::vector<bool>{true});
    // Without this check an export that wrote nothing would pass, since its folder would be empty
    // when named too.
    EXPECT_FALSE(fs::is_empty(folder));
  }
}

TEST(ExportStartFolder, TheRememberedFolderThenTheKindsOwnThenHome) {
  const fs::path remembered = "/media/disk/exports";
  const fs::path pictures = "/home/user/Pictures";
  const fs::path home = "/home/user";
  struct Case {
    const char* name;
    std::optional<fs::path> remembered;
    std::optional<fs::path> special;
    std::vector<fs::path> folders;  // the candidates that are folders
    fs::path expected;
  };
  const Case cases[] = {
      {"remembered", remembered, pictures, {remembered, pictures}, remembered},
      {"remembered folder gone", remembered, pictures, {pictures}, pictures},
      {"nothing remembered", std::nullopt, pictures, {pictures}, pictures},
      {"a relative memory", fs::path("exports"), pictures, {"exports", pictures}, pictures},
      {"no folder for the kind", std::nullopt, std::nullopt, {}, home},
      {"the kind's folder missing", std::nullopt, pictures, {}, home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for the file system, so the made-up paths need not exist. The relative \"exports\"
    // is listed as a folder and still loses, because a remembered path must be absolute. Home is
    // returned even when this says no to it, as the last two rows show.
    const auto isFolder = [&](const fs::path& path) {
      return std::find(c.folders.begin(), c.folders.end(), path) != c.folders.end();
    };
    EXPECT_EQ(ExportStartFolder::choose(c.remembered, c.special, home, isFolder), c.expected);
  }
}

// Each kind of export opens its panel where the last export of that kind went, as the settings
// remember it across runs; a kind not used yet opens where a fresh start does.
TEST_F(VideoExportTest, PanelsOpenWhereTheLastExportOfTheirKindWent) {
  UserDefaults& defaults = library_.defaults();
  // Reads and writes the start folders through the library's settings, as one entry for images and
  // another for video.
  service_ = std::make_unique<ExportService>(ExportService::Services{
      .viewModel = *model_,
      .panels = panels_,
      .fileManager = &files_,
      .lastFolder = [&](ExportKind kind) { return ExportStartFolder::remembered(kind, defaults); },
      .rememberFolder =
          [&](ExportKind kind, const fs::path& folder) {
            ExportStartFolder::remember(kind, folder, defaults);
          },
  });
  const fs::path freshImages = ExportStartFolder::forKind(ExportKind::images, std::nullopt);
  const fs::path freshVideo = ExportStartFolder::forKind(ExportKind::video, std::nullopt);
  ASSERT_TRUE(freshImages.is_absolute());
  ASSERT_TRUE(fs::is_directory(freshVideo));
  const ExportService::Entry pc = entry("pc");
  const ExportService::Entry tall = tallEntry();
  // The folder each panel opened in, the last first.
  const auto lastSave = [&] { return panels_.saves.back().startFolder; };
  const auto lastFolderPanel = [&] { return panels_.folders.back().startFolder; };
  // Runs one export with the given answer, or with a cancelled panel. It creates the answer's
  // parent, which is the target folder for a saved file; a split writes into the answer itself, so
  // that folder is made separately below.
  const auto run = [&](const std::optional<fs::path>& answer, const std::function<void()>& action) {
    if (answer) fs::create_directories(answer->parent_path());
    panels_.answer = answer;
    action();
    waitForExports();
  };
  const auto savePNG = [&] { service_->exportImages(item_, {pc}, generation_, 1); };
  const auto split = [&] { service_->exportImages(item_, {tall}, generation_, 2); };
  const auto saveMP4 = [&] { service_->exportVideo(item_, video_); };
  const auto saveGIF = [&] { service_->exportGIF(item_, video_); };

  run(std::nullopt, savePNG);
  EXPECT_EQ(lastSave(), freshImages);
  run(std::nullopt, saveMP4);
  EXPECT_EQ(lastSave(), freshVideo);
  // A cancelled panel remembers nothing.
  run(std::nullopt, split);
  EXPECT_EQ(lastFolderPanel(), freshImages);

  // Saving a file remembers its parent folder, and a split then opens there because both belong to
  // the images kind.
  run(out_ / "shots" / "one.png", savePNG);
  run(std::nullopt, split);
  EXPECT_EQ(lastFolderPanel(), out_ / "shots");
  run(std::nullopt, saveGIF);
  EXPECT_EQ(lastSave(), freshVideo) << "the images' folder is not the video's";

  fs::create_directories(out_ / "parts");
  // Here the chosen folder itself is remembered, not its parent, and it replaces \"shots\" for
  // later image exports.
  run(out_ / "parts", split);
  run(out_ / "films" / "copy.mp4", saveMP4);
  run(std::nullopt, savePNG);
  EXPECT_EQ(lastSave(), out_ / "parts");
  run(std::nullopt, saveGIF);
  EXPECT_EQ(lastSave(), out_ / "films");

  // Remembered in the settings file, for the next run.
  const UserDefaults reread(defaults.filePath());
  // The second settings object is loaded from the same path, so these values must have reached the
  // file.
  EXPECT_EQ(ExportStartFolder::remembered(ExportKind::images, reread), out_ / "parts");
  EXPECT_EQ(ExportStartFolder::remembered(ExportKind::video, reread), out_ / "films");

  // A remembered folder that has gone gives way to the fresh start's.
  fs::remove_all(out_ / "films");
  run(std::nullopt, saveMP4);
  EXPECT_EQ(lastSave(), freshVideo);
}

TEST_F(VideoExportTest, StoppingTheExportsAtQuitEndsARunningGIF) {
  panels_.answer = out_ / "loop.gif";
  service_->exportGIF(item_, video_);
  const std::shared_ptr<GIFExportProgress> progress = model_->gifExportProgress();
  ASSERT_TRUE(progress);
  // Waits for a finished frame so that the stop hits a conversion under way and not one yet to
  // begin.
  ASSERT_TRUE(test::waitUntil([&] { return progress->completedFrames() >= 1; },
                              std::chrono::seconds(60)));
  service_->stopAndJoin();
  EXPECT_EQ(service_->runningCount(), 0u);
  // Runs what the stopped export may still have queued for the main loop, so that a late message
  // or file would show in the checks below.
  test::drainMainContext();
  EXPECT_FALSE(fs::exists(out_ / "loop.gif"));
  EXPECT_FALSE(holdsTemporaryFile(out_));
  EXPECT_FALSE(model_->warningMessage());
}

}  // namespace
}  // namespace kvn
