// The recording window under Xvfb: a page of coloured bands served by a loopback server is
// recorded as a scroll video through the real web view, the real recorder and writer, and stored
// with the item's generation through the library view model.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KavennaApp/Browse/BrowsePaneFailure.hpp"
#include "KavennaApp/Recording/RecordVideoWindowController.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Widgets/FrameMemory.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecordError.hpp"
#include "KVNCaptureKit/Video/VideoFrameReader.hpp"
#include "KVNCaptureKit/Video/VideoResourcePolicy.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/WebKit/WebKitMemoryWatcher.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/EndlessRedrawWindow.hpp"
#include "Support/GIFFrames.hpp"
#include "Support/LibraryWindowFixture.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MemoryHungryPage.hpp"
#include "Support/RecordingSoundPlayer.hpp"
#include "Support/ScrollVideoTemporaryFiles.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TemporaryRuleListStore.hpp"
#include "Support/TestEgress.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KVNLocalization::text;

// Bands 400 points high, one colour each, so the scroll offset of a frame reads off its pixels.
constexpr int bandHeight = 400;
const std::array<std::array<int, 3>, 6> bandColours{{
    {220, 30, 30}, {30, 160, 40}, {30, 60, 220}, {230, 200, 20}, {160, 40, 200}, {20, 200, 200}}};

std::string cssColour(const std::array<int, 3>& c) {
  return "rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

std::string bandsDivs(int from, int to) {
  std::string divs;
  for (int i = from; i < to; ++i) {
    divs += "<div style='height:" + std::to_string(bandHeight) + "px;background:" +
            cssColour(bandColours[static_cast<std::size_t>(i)]) + "'></div>";
  }
  return divs;
}

// Five bands; with `growOnce` a sixth is added the first time the page is scrolled to its end.
std::string bandsPage(bool growOnce) {
  std::string page = "<!doctype html><html><head><title>bands</title></head><body style='margin:0'>"
                     "<div id=bands>" + bandsDivs(0, 5) + "</div>"
                     "<a id=next href='/other' style='position:fixed;top:0;left:0;opacity:0.01'>next</a>";
  if (growOnce) {
    page += "<script>var grown=false;window.addEventListener('scroll',function(){"
            "if(!grown&&window.scrollY+window.innerHeight>=document.documentElement.scrollHeight-2){"
            "grown=true;document.getElementById('bands').insertAdjacentHTML('beforeend',\"" +
            bandsDivs(5, 6) + "\");}});</script>";
  }
  return page + "</body></html>";
}

// The band whose colour is nearest to the pixel.
int bandOf(const std::uint8_t* rgba) {
  int best = -1;
  int bestDistance = 1 << 30;
  for (std::size_t i = 0; i < bandColours.size(); ++i) {
    int distance = 0;
    for (int c = 0; c < 3; ++c) distance += std::abs(static_cast<int>(rgba[c]) - bandColours[i][static_cast<std::size_t>(c)]);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return bestDistance < 90 ? best : -1;
}

// Every frame of the video, each as the band shown 200 points below its top edge.
struct DecodedVideo {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<int> bands;
};

DecodedVideo decode(const fs::path& file) {
  DecodedVideo video;
  const auto reader = VideoFrameReader::open(file);
  if (!reader) return video;
  video.width = reader->width();
  video.height = reader->height();
  std::vector<std::uint8_t> rgba;
  while (reader->decodeNextFrame()) {
    reader->keepLastFrame();
    if (!reader->pixels(video.width, video.height, rgba)) break;
    video.bands.push_back(bandOf(&rgba[static_cast<std::size_t>((200 * video.width + video.width / 2) * 4)]));
  }
  return video;
}

// The value of a task run on the main loop, none when it failed or did not end in time.
template <typename T>
std::optional<T> runUntilDoneOrNone(Task<std::optional<T>>&& task) {
  auto outcome = test::runUntilDone(std::move(task), 30s);
  if (!outcome || outcome->error) return std::nullopt;
  return *outcome->value;
}

void press(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// The motion of these tests: half a second at the top, steps of 400 points with a short dwell,
// half a second at the end, ten frames a second.
const VideoRecordSettings motion{.width = 1280,
                                 .viewportHeight = 800,
                                 .initialHoldSeconds = 0.5,
                                 .scrollStepPoints = 400,
                                 .dwellSeconds = 0.3,
                                 .endHoldSeconds = 0.5,
                                 .fps = 10};

class RecordVideoWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::initGtk();
    test::useTemporaryRuleListStore();
  }

  RecordVideoWindowTest() {
    server_.route("/bands", test::LoopbackResponse{.body = bandsPage(false)});
    server_.route("/growing", test::LoopbackResponse{.body = bandsPage(true)});
    server_.route("/other", test::LoopbackResponse{.body = "<!doctype html><title>other</title><p>other"});
  }

  void TearDown() override {
    controller_.reset();
    window_.reset();
    test::drainMainContext();
    EXPECT_TRUE(egress_.leaked().empty());
    EXPECT_EQ(test::scrollVideoTemporaryFiles(), std::vector<std::string>{});
  }

  // The library window on items of the two pages, each captured once, and the controller.
  void open(ScrollVideoRecorder::Configuration recorder = {}, int pcWidth = 1280, int pcViewport = 800) {
    const std::string bands = server_.url("/bands");
    const std::string growing = server_.url("/growing");
    window_ = std::make_unique<test::LibraryWindowFixture>(test::LibraryWindowFixture::Options{
        .fill =
            [bands, growing](test::ViewModelLibrary& library) {
              return std::map<std::string, std::string>{{"bands", library.add({.url = bands}).id},
                                                        {"growing", library.add({.url = growing}).id}};
            },
        .prepare =
            [pcWidth, pcViewport](UserDefaults& defaults) {
              AppSettings::setCaptureWidthPoints(ResponsiveWidth::pc, pcWidth, defaults);
              AppSettings::setCaptureViewportHeightPoints(ResponsiveWidth::pc, pcViewport, defaults);
              AppSettings::setDefaultVideoRecordSettings(motion, defaults);
            },
        .width = 1000,
        .height = 700,
    });
    controller_ = std::make_unique<RecordVideoWindowController>(RecordVideoWindowController::Services{
        .defaults = window_->defaults(),
        .sounds = sounds_,
        .egress = egress_.egress,
        .coordinator = nullptr,
        .applyPageAppearance = [](CapturePageAppearance) {},
        .recorder = std::move(recorder),
    });
  }

  std::string generationOf(const std::string& key) { return *window_->stored(key).captures.at(0).path; }

  // Opens the window for the item and waits until its page can be recorded.
  // The window opened on a page that can be made to take memory without end.
  RecordVideoModel& openHungryPage() {
    server_.route("/hungry", test::LoopbackResponse{.body = test::memoryHungryPage()});
    open();
    return openReady("bands", "/hungry");
  }

  // What the window says when the page was stopped at its memory limit.
  static std::string memoryLimitFailure() {
    return text("録画に失敗しました: %@",
                {BrowsePaneFailure::processEndReason(WebKitProcessTermination::exceededMemoryLimit)});
  }

  RecordVideoModel& openReady(const std::string& key, const std::string& path) {
    controller_->open(window_->viewModel(), window_->id(key), generationOf(key), server_.url(path));
    EXPECT_NE(controller_->window(), nullptr);
    RecordVideoModel& model = *controller_->model();
    EXPECT_TRUE(test::waitUntil(
        [&] { return model.canRecordCurrentPage() && !model.pane().isLoading() &&
                     model.pane().url() == server_.url(path); },
        test::pageWait));
    return model;
  }

  void recordAndWaitForTheWindowToClose() {
    RecordVideoModel& model = *controller_->model();
    ASSERT_TRUE(controller_->view()->recordButton().get_sensitive());
    press(controller_->view()->recordButton());
    ASSERT_TRUE(controller_->isRecordingRunning())
        << model.statusMessage().value_or("") << " " << model.currentURLText() << " " << model.isBusy();
    ASSERT_TRUE(test::waitUntil([&] { return controller_->window() == nullptr; }, 120s))
        << (controller_->model() && controller_->model()->statusMessage()
                ? *controller_->model()->statusMessage() : std::string());
    window_->settle();
  }

  test::LoopbackServer server_;
  test::TestEgress egress_{static_cast<std::uint16_t>(server_.port())};
  std::shared_ptr<test::RecordingSoundPlayer> sounds_ = std::make_shared<test::RecordingSoundPlayer>();
  std::unique_ptr<test::LibraryWindowFixture> window_;
  std::unique_ptr<RecordVideoWindowController> controller_;
};

TEST_F(RecordVideoWindowTest, ARecordingOfTheBandsIsStoredWithTheGenerationAndShowsTheMotion) {
  open();
  RecordVideoModel& model = openReady("bands", "/bands");
  // The page is laid out at the recording size, whatever the window's size.
  EXPECT_EQ(controller_->view()->pageWidget().get_width(), 1280);
  EXPECT_EQ(controller_->view()->pageWidget().get_height(), 800);
  EXPECT_EQ(model.settings(), motion);
  // The window is not one of the application's, and its frames keep their memory all the same.
  EXPECT_TRUE(keepsFrameMemoryInPlace(*controller_->window()));
  recordAndWaitForTheWindowToClose();

  const ItemMetadata item = window_->stored("bands");
  ASSERT_EQ(item.captures.at(0).videos.size(), 1u);
  const VideoAsset video = item.captures[0].videos[0];
  const fs::path file = window_->store().videoURL(item.id, video.path);
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(video.width, 1280);
  EXPECT_EQ(video.viewportHeight, 800);
  EXPECT_EQ(video.fps, 10);
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), video.byteSize);
  // 2,000 points of page in a viewport of 800: three steps of 0.7 s and the two holds.
  const std::int64_t expectedFrames = motion.estimatedFrameCount(2000);
  ASSERT_EQ(expectedFrames, 31);
  EXPECT_DOUBLE_EQ(video.durationSeconds, 3.1);
  EXPECT_EQ(sounds_->played, std::vector<SystemSound>{SystemSound::glass});
  ASSERT_TRUE(window_->viewModel().warningMessage().has_value());
  EXPECT_EQ(*window_->viewModel().warningMessage(),
            text("動画を保存しました（%lldpx / %.1f秒 / %.1fMB）。",
                 {std::int64_t{1280}, 3.1, static_cast<double>(video.byteSize) / 1048576.0}));

  const DecodedVideo decoded = decode(file);
  ASSERT_EQ(static_cast<std::int64_t>(decoded.bands.size()), expectedFrames);
  EXPECT_EQ(decoded.width, 1280);
  EXPECT_EQ(decoded.height, 800);
  // Each sampled frame shows the band the motion puts 200 points below the top edge.
  for (const std::int64_t index : {0, 4, 9, 12, 16, 20, 30}) {
    const std::int64_t y = motion.scrollY(static_cast<double>(index) / 10.0, 1200);
    if (y % bandHeight > 150 && y % bandHeight < 250) continue;  // on a border between bands
    EXPECT_EQ(decoded.bands[static_cast<std::size_t>(index)], static_cast<int>((y + 200) / bandHeight))
        << "frame " << index << " at offset " << y;
  }

  // The stored video exports as MP4 and as GIF through the export functions.
  test::TemporaryDirectory exports;
  VideoResourcePolicy::exportMP4(file, video, exports.path() / "bands.mp4");
  EXPECT_EQ(fs::file_size(exports.path() / "bands.mp4"), fs::file_size(file));
  VideoResourcePolicy::exportGIF(file, video, exports.path() / "bands.gif", 600, 10);
  const test::GIFFrames gif = test::GIFFrames::read(exports.path() / "bands.gif", 31);
  EXPECT_EQ(gif.width, 600);
  EXPECT_EQ(gif.height, 375);
  EXPECT_EQ(gif.frames.size(), 31u);
}

TEST_F(RecordVideoWindowTest, APageThatGrowsOnceGivesALongerVideo) {
  open();
  openReady("growing", "/growing");
  recordAndWaitForTheWindowToClose();
  const ItemMetadata item = window_->stored("growing");
  ASSERT_EQ(item.captures.at(0).videos.size(), 1u);
  const VideoAsset video = item.captures[0].videos[0];
  const DecodedVideo decoded = decode(window_->store().videoURL(item.id, video.path));
  // The page grew by a band at its end: the video goes on past the 31 frames of the page as it
  // loaded, and its last frame shows the added band.
  EXPECT_GT(static_cast<std::int64_t>(decoded.bands.size()), motion.estimatedFrameCount(2000));
  EXPECT_EQ(static_cast<double>(decoded.bands.size()) / 10.0, video.durationSeconds);
  ASSERT_FALSE(decoded.bands.empty());
  EXPECT_EQ(decoded.bands.back(), 4);
}

TEST_F(RecordVideoWindowTest, TheLargestRecordingSizeIsReallyLaidOutAndSnapshotted) {
  open({}, 3840, 2000);
  RecordVideoModel& model = openReady("bands", "/bands");
  EXPECT_EQ(model.settings().width, 3840);
  EXPECT_EQ(model.settings().viewportHeight, 2000);
  ASSERT_TRUE(test::waitUntil([&] { return controller_->view()->pageWidget().get_width() == 3840; }));
  EXPECT_EQ(controller_->view()->pageWidget().get_height(), 2000);
  // A snapshot of the view has the size, and the page itself sees it.
  std::optional<Outcome<WebKitSnapshot>> shot;
  model.pane().view().takeSnapshot([&](Outcome<WebKitSnapshot> outcome) { shot = std::move(outcome); });
  ASSERT_TRUE(test::waitUntil([&] { return shot.has_value(); }, 60s));
  ASSERT_FALSE(shot->error);
  EXPECT_EQ(shot->value->width, 3840);
  EXPECT_EQ(shot->value->height, 2000);
  auto width = test::runUntilDone(model.intFromJS("window.innerWidth"), 30s);
  ASSERT_TRUE(width && !width->error);
  EXPECT_EQ(*width->value, std::optional<std::int64_t>(3840));
}

TEST_F(RecordVideoWindowTest, FollowingALinkWarnsAndDisablesRecordingUntilTheReturnButton) {
  open();
  RecordVideoModel& model = openReady("bands", "/bands");
  RecordVideoView& view = *controller_->view();
  EXPECT_FALSE(view.warningLabel().get_visible());
  model.pane().view().evaluateJavaScript("document.getElementById('next').click()",
                                         RecordVideoModel::scriptWorld,
                                         [](Outcome<WebKitScriptResult>) {});
  ASSERT_TRUE(test::waitUntil([&] { return model.differentURLWarningText().has_value() &&
                                             !model.pane().isLoading(); }, test::pageWait));
  test::drainMainContext();
  EXPECT_TRUE(view.warningLabel().get_visible());
  EXPECT_EQ(view.warningLabel().get_text().raw(), *model.differentURLWarningText());
  EXPECT_TRUE(view.returnButton().get_visible());
  EXPECT_FALSE(view.recordButton().get_sensitive());
  EXPECT_FALSE(view.previewButton().get_sensitive());
  // The record action refuses as well, with the warning as its status.
  controller_->startRecording();
  EXPECT_FALSE(controller_->isRecordingRunning());
  EXPECT_EQ(model.statusMessage(), model.differentURLWarningText());

  press(view.returnButton());
  ASSERT_TRUE(test::waitUntil([&] { return model.canRecordCurrentPage() &&
                                             model.pane().url() == server_.url("/bands"); },
                              test::pageWait));
  test::drainMainContext();
  EXPECT_FALSE(view.warningLabel().get_visible());
  EXPECT_TRUE(view.recordButton().get_sensitive());
}

TEST_F(RecordVideoWindowTest, CancellingStoresNothingAndRecordingAgainWorks) {
  open();
  RecordVideoModel& model = openReady("bands", "/bands");
  RecordVideoView& view = *controller_->view();
  // Cancelled while the page reloads, and while frames are written.
  for (const bool duringFrames : {false, true}) {
    press(view.recordButton());
    ASSERT_TRUE(model.isBusy());
    EXPECT_FALSE(view.addressBar().get_sensitive());
    EXPECT_FALSE(view.settingsRow().get_sensitive());
    EXPECT_TRUE(view.progressOverlay().get_visible());
    if (duringFrames) ASSERT_TRUE(test::waitUntil([&] { return model.progress() > 0.1; }, 60s));
    press(view.cancelButton());
    ASSERT_TRUE(test::waitUntil([&] { return !controller_->isRecordingRunning(); }, 60s));
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(model.statusMessage(), text("録画をキャンセルしました。"));
    EXPECT_NE(controller_->window(), nullptr);
    EXPECT_TRUE(window_->stored("bands").captures.at(0).videos.empty());
    EXPECT_EQ(test::scrollVideoTemporaryFiles(), std::vector<std::string>{});
  }
  EXPECT_TRUE(sounds_->played.empty());
  recordAndWaitForTheWindowToClose();
  EXPECT_EQ(window_->stored("bands").captures.at(0).videos.size(), 1u);
}

TEST_F(RecordVideoWindowTest, ClosingTheWindowMidRecordingStoresNothingAndANewWindowIsRefusedWhileTheRecorderFinishes) {
  open();
  RecordVideoModel& model = openReady("bands", "/bands");
  model.setReloadBeforeRecord(false);
  press(controller_->view()->recordButton());
  ASSERT_TRUE(test::waitUntil([&] { return controller_->recorder().isRecording(); }, 60s));
  // A second record while recording does nothing.
  controller_->startRecording();
  EXPECT_TRUE(controller_->isRecordingRunning());
  // Opening another item while recording brings the window forward with the refusal.
  controller_->open(window_->viewModel(), window_->id("growing"), generationOf("growing"),
                    server_.url("/growing"));
  EXPECT_EQ(controller_->model(), &model);
  EXPECT_EQ(model.statusMessage(),
            text("録画中のため対象を切り替えられません。録画の完了（またはキャンセル）後にもう一度開いてください。"));
  controller_->window()->close();
  ASSERT_TRUE(test::waitUntil([&] { return controller_->window() == nullptr; }));
  ASSERT_TRUE(test::waitUntil([&] { return !controller_->recorder().isRecording(); }, 60s));
  test::drainMainContext();
  EXPECT_TRUE(window_->stored("bands").captures.at(0).videos.empty());
  EXPECT_EQ(window_->viewModel().warningMessage(), std::nullopt);
  EXPECT_TRUE(sounds_->played.empty());
}

// The close button closes the window and ends its page at once, also while another window
// never stops redrawing (a page that animates in the browse window).
TEST_F(RecordVideoWindowTest, TheWindowClosesBesideAWindowThatNeverStopsRedrawing) {
  open();
  RecordVideoModel& model = openReady("bands", "/bands");
  std::vector<WebKitProcess> processes;
  ASSERT_TRUE(test::waitUntil([&] {
    processes = model.pane().watchedView().processes();
    return !processes.empty() && test::webProcessRuns(processes.back());
  }));
  const test::EndlessRedrawWindow busy;
  ASSERT_TRUE(test::waitUntil([&] { return busy.draws() >= 3; }));
  Gtk::Window& window = *controller_->window();
  const auto hidden = std::make_shared<bool>(false);
  window.signal_hide().connect([hidden] { *hidden = true; });
  window.close();
  // The deadline only ends a test whose window would stay open as long as the other one draws.
  EXPECT_TRUE(test::waitUntil(
      [&] {
        return *hidden && controller_->window() == nullptr &&
               std::ranges::none_of(processes, test::webProcessRuns);
      },
      10s))
      << "hidden: " << *hidden << ", dropped: " << (controller_->window() == nullptr);
}

TEST_F(RecordVideoWindowTest, APreviewPlaysTheMotionAndEndsAlsoOnAPageThatHangs) {
  ScrollVideoRecorder::Configuration recorder;
  recorder.watchdog = 1000ms;
  open(std::move(recorder));
  RecordVideoModel& model = openReady("bands", "/bands");
  RecordVideoView& view = *controller_->view();
  model.setReloadBeforeRecord(false);
  // A preview scrolls the page along the motion and returns it to the top.
  std::int64_t deepest = 0;
  press(view.previewButton());
  ASSERT_TRUE(model.isPreviewing());
  EXPECT_FALSE(view.settingsRow().get_sensitive());
  EXPECT_FALSE(view.recordButton().get_sensitive());
  while (model.isPreviewing()) {
    auto probe = runUntilDoneOrNone(model.intFromJS("window.scrollY"));
    if (probe) deepest = std::max(deepest, *probe);
    test::runFor(50ms);
  }
  EXPECT_EQ(deepest, 1200);
  EXPECT_EQ(model.statusMessage(), std::nullopt);
  EXPECT_TRUE(view.recordButton().get_sensitive());

  // The page's main thread stops answering: every step of the preview gives up after the time
  // limit, and the preview still ends.
  model.pane().view().evaluateJavaScript("setTimeout(function(){for(;;){}}, 0); 1",
                                         RecordVideoModel::scriptWorld,
                                         [](Outcome<WebKitScriptResult>) {});
  press(view.previewButton());
  ASSERT_TRUE(model.isPreviewing());
  ASSERT_TRUE(test::waitUntil([&] { return !model.isPreviewing(); }, 60s));
  EXPECT_FALSE(controller_->isPreviewRunning());
  EXPECT_EQ(model.statusMessage(), std::nullopt);
}

TEST_F(RecordVideoWindowTest, AWriterThatFailsEndsTheRecordingWithItsMessageAndLeavesNothing) {
  // The disk fills up as the file is finished: the check of the written file fails.
  ScrollVideoRecorder::Configuration recorder;
  recorder.check = [](const fs::path&, const VideoResourcePolicy::Expectation&)
      -> VideoResourcePolicy::RecordingData {
    throw std::system_error(ENOSPC, std::generic_category());
  };
  open(std::move(recorder));
  RecordVideoModel& model = openReady("bands", "/bands");
  model.setReloadBeforeRecord(false);
  press(controller_->view()->recordButton());
  ASSERT_TRUE(test::waitUntil([&] { return !controller_->isRecordingRunning(); }, 120s));
  EXPECT_EQ(model.statusMessage(),
            text("録画に失敗しました: %@",
                 {ScrollVideoRecordError::writeFailed(text("出力ファイルを読み込めませんでした。")).description()}));
  EXPECT_EQ(sounds_->played, std::vector<SystemSound>{SystemSound::basso});
  EXPECT_NE(controller_->window(), nullptr);
  EXPECT_TRUE(window_->stored("bands").captures.at(0).videos.empty());
}

TEST_F(RecordVideoWindowTest, APageThatTakesTooMuchMemoryIsStoppedAndEndsTheWindowsWork) {
  const test::ScopedWebMemoryLimit limit(test::smallWebMemoryLimit);
  RecordVideoModel& model = openHungryPage();
  RecordVideoView& view = *controller_->view();
  const std::string failed = memoryLimitFailure();
  const auto grow = [&] {
    model.pane().view().evaluateJavaScript("grow()", "", [](Outcome<WebKitScriptResult>) {});
  };

  // Shown and waiting: the window says why the page stopped, and nothing can be recorded.
  grow();
  ASSERT_TRUE(test::waitUntil([&] { return model.pageProcessEndReason().has_value(); }, test::pageWait));
  test::drainMainContext();
  EXPECT_EQ(model.statusMessage(), failed);
  EXPECT_TRUE(view.statusLabel().get_visible());
  EXPECT_EQ(view.statusLabel().get_text().raw(), failed);
  EXPECT_FALSE(view.recordButton().get_sensitive());
  EXPECT_FALSE(view.previewButton().get_sensitive());

  // Reloaded, the page can be recorded again and the failure is no longer shown; when it grows
  // while recording, the recording ends with the same failure and stores nothing.
  model.reload();
  ASSERT_TRUE(test::waitUntil(
      [&] { return model.canRecordCurrentPage() && !model.pane().isLoading(); }, test::pageWait));
  EXPECT_EQ(model.statusMessage(), std::nullopt);
  model.setReloadBeforeRecord(false);
  press(view.recordButton());
  ASSERT_TRUE(controller_->isRecordingRunning());
  grow();
  ASSERT_TRUE(test::waitUntil(
      [&] { return !controller_->isRecordingRunning() && model.pageProcessEndReason(); }, 120s))
      << "recording: " << controller_->isRecordingRunning()
      << ", process ended: " << model.pageProcessEndReason().has_value()
      << ", status: " << model.statusMessage().value_or("");
  test::drainMainContext();
  EXPECT_EQ(model.statusMessage(), failed);
  EXPECT_EQ(sounds_->played, std::vector<SystemSound>{SystemSound::basso});
  EXPECT_NE(controller_->window(), nullptr);
  EXPECT_TRUE(window_->stored("bands").captures.at(0).videos.empty());
}

TEST_F(RecordVideoWindowTest, APageThatNeverYieldsIsStoppedAtItsLimitAndClosingEndsItsProcess) {
  const test::ScopedWebMemoryLimit limit(test::smallWebMemoryLimit);
  RecordVideoModel& model = openHungryPage();
  RecordVideoView& view = *controller_->view();
  const std::string failed = memoryLimitFailure();

  // WebKit's own check runs on the page's main loop, which this page never lets run again.
  test::startHog(model.pane().view(), 768);
  ASSERT_TRUE(test::waitUntil([&] { return model.pageProcessEndReason().has_value(); }, test::pageWait));
  test::drainMainContext();
  EXPECT_EQ(model.pageProcessEndReason(),
            BrowsePaneFailure::processEndReason(WebKitProcessTermination::exceededMemoryLimit));
  EXPECT_EQ(model.statusMessage(), failed);
  EXPECT_EQ(view.statusLabel().get_text().raw(), failed);
  EXPECT_FALSE(view.recordButton().get_sensitive());

  // Reloaded, the page spins again, below the limit; closing the window ends its process.
  model.reload();
  ASSERT_TRUE(test::waitUntil(
      [&] { return model.canRecordCurrentPage() && !model.pane().isLoading(); }, test::pageWait));
  std::vector<WebKitProcess> processes;
  ASSERT_TRUE(test::waitUntil([&] {
    processes = model.pane().watchedView().processes();
    return !processes.empty() && test::webProcessRuns(processes.back());
  }));
  test::startHog(model.pane().view(), 16);
  controller_->window()->close();
  ASSERT_TRUE(test::waitUntil([&] { return controller_->window() == nullptr; }));
  EXPECT_TRUE(test::waitUntil([&] { return std::ranges::none_of(processes, test::webProcessRuns); }));
}

TEST_F(RecordVideoWindowTest, AnEndedNetworkProcessIsSaidAndThePageIsStillRecorded) {
  open();
  RecordVideoModel& model = openReady("bands", "/bands");
  RecordVideoView& view = *controller_->view();
  // The memory watcher has taken the network process that loaded the page as the window's.
  WebKitMemoryWatcher::shared().waitForTurn();
  // As WebKit ends it past its own limit, or when it stops answering.
  ASSERT_GT(test::killNetworkProcesses(), 0);
  const std::string notice =
      BrowsePaneFailure::processEndReason(WebKitProcessTermination::networkProcessEnded);
  ASSERT_TRUE(test::waitUntil([&] { return model.statusMessage() == notice; }, test::pageWait));
  test::drainMainContext();
  EXPECT_EQ(view.statusLabel().get_text().raw(), notice);
  // The page it shows stays, and loads again once WebKit has started a new network process.
  EXPECT_TRUE(model.canRecordCurrentPage());
  recordAndWaitForTheWindowToClose();
  EXPECT_EQ(window_->stored("bands").captures.at(0).videos.size(), 1u);
}

}  // namespace
}  // namespace kvn
