#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm.h>

#include "KavennaApp/Recording/RecordVideoModel.hpp"
#include "KavennaApp/Recording/RecordVideoView.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecorder.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KVNPlatform/Sound/SystemSound.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"

namespace kvn {

class HTTPAuthPromptCoordinator;
class LibraryViewModel;

// The owner of the recording window, where the user records a scroll video of an item's page
// and stores it with one generation. The application owns the one controller; the item
// detail's video control calls `open`. The controller keeps one recorder for every recording.
//
// Opening for the generation the window shows brings it to the front; opening for another one
// replaces the window, except while a recording runs, which refuses with a status. Closing the
// window cancels its preview and recording (nothing is stored) and drops window and model.
// A finished recording is checked against the item's URL once more, stored through the library
// view model, announced in the library window and closes the window. Main thread only.
class RecordVideoWindowController {
 public:
  struct Services {
    UserDefaults& defaults;
    // Plays the outcome of a recording; none stays silent.
    std::shared_ptr<SystemSoundPlayer> sounds;
    // The guarded egress of the window's network session; none uses the process's.
    std::shared_ptr<WebEgress> egress;
    // Answers the page's logins; none uses the shared coordinator.
    HTTPAuthPromptCoordinator* coordinator = nullptr;
    // Makes web content follow an appearance; none acts on every web view of the process.
    std::function<void(CapturePageAppearance)> applyPageAppearance;
    // The recorder's settings (the watchdog, the writer); the application gives only its
    // release queue.
    ScrollVideoRecorder::Configuration recorder;
  };

  explicit RecordVideoWindowController(Services services);
  ~RecordVideoWindowController();
  RecordVideoWindowController(const RecordVideoWindowController&) = delete;
  RecordVideoWindowController& operator=(const RecordVideoWindowController&) = delete;

  void open(LibraryViewModel& viewModel, const std::string& itemID,
            const std::string& generationPath, const std::string& urlString);
  // Closes the window as its close button does.
  void close();

  void startPreview();
  void startRecording();
  void cancelRecording();

  Gtk::Window* window() { return window_.get(); }
  RecordVideoModel* model() { return model_.get(); }
  RecordVideoView* view() { return view_; }
  ScrollVideoRecorder& recorder() { return recorder_; }
  bool isPreviewRunning() const { return static_cast<bool>(previewTask_); }
  bool isRecordingRunning() const { return static_cast<bool>(recordingTask_); }

  // The content size of a new window for a work area (none: 1,200 × 800): per axis the smaller
  // of 0.8 × width, 0.85 × height and 1,360 × 900.
  static std::pair<int, int> defaultSize(std::optional<std::pair<int, int>> workarea);
  static constexpr int minimumWidth = 720;
  static constexpr int minimumHeight = 520;

 private:
  struct Target {
    LibraryViewModel* viewModel = nullptr;
    std::string itemID;
    std::string generationPath;
  };
  static Task<void> runRecording(RecordVideoWindowController& controller,
                                 std::shared_ptr<RecordVideoModel> model, Target target,
                                 std::shared_ptr<bool> alive);
  void play(SystemSound sound);
  // Ends the tasks and the page and drops window and model; inside one of the window's own
  // signals the window object itself goes once that signal is over.
  enum class TearDown { now, insideWindowSignal };
  void tearDown(TearDown when);

  Services services_;
  ScrollVideoRecorder recorder_;
  std::unique_ptr<Gtk::Window> window_;
  std::shared_ptr<RecordVideoModel> model_;
  RecordVideoView* view_ = nullptr;
  Target target_;
  std::shared_ptr<CancellationState> recordingTask_;
  std::shared_ptr<CancellationState> previewTask_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kvn
