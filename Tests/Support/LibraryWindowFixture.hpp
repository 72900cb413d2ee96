#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CardImageSource.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/Updates/DirectDistributionManager.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/FrameClock.hpp"
#include "Support/GtkInit.hpp"
#include "Support/HeldListingFileManager.hpp"
#include "Support/MainLoop.hpp"
#include "Support/UnreachableUpdates.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn::test {

// The real library window on a fresh test library, with the library's settings store and view
// model, shown and loaded. Requests to open the capture window and the settings are counted.
class LibraryWindowFixture {
 public:
  // Puts the items into the library and names them by a key of the test's choosing.
  using Fill = std::function<std::map<std::string, std::string>(ViewModelLibrary&)>;

  struct Options {
    // The library's items; none gives an empty library.
    Fill fill = {};
    // May change the settings before the view model and the window read them.
    std::function<void(UserDefaults&)> prepare = {};
    // Where the cards get their pictures; none shows placeholders.
    CardImageSource cardImages = {};
    std::function<bool()> isTrueFirstLaunch = {};
    // The window's size; 0 keeps the window's own.
    int width = 0;
    int height = 0;
    // The view model's first load waits at the listing of the items folder until
    // releaseFirstLoad(): the window shows while the library is still loading.
    bool holdsFirstLoad = false;
  };

  explicit LibraryWindowFixture(Options options) {
    initGtk();
    if (options.fill) ids_ = options.fill(library_);
    if (options.prepare) options.prepare(library_.defaults());
    if (options.holdsFirstLoad) {
      heldFiles_ = library_.holdLoads();
      viewModel_ = library_.start();
    } else {
      viewModel_ = library_.open();
    }
    updates_ = unreachableUpdateManager(library_.defaults());
    window_ = std::make_unique<MainWindow>(
        *updates_, ContentView::Services{
                       .viewModel = *viewModel_,
                       .defaults = library_.defaults(),
                       .openCaptureWindow = [this] { ++captureWindowRequests; },
                       .openSettings = [this] { ++settingsRequests; },
                       .cardImages = std::move(options.cardImages),
                       .isTrueFirstLaunch = std::move(options.isTrueFirstLaunch),
                   });
    if (options.width > 0 && options.height > 0) {
      window_->set_default_size(options.width, options.height);
    }
    window_->present();
    EXPECT_TRUE(waitUntil([this] { return window_->get_mapped(); }));
    if (heldFiles_) {
      EXPECT_TRUE(waitUntil([this] { return heldFiles_->isHolding(); }));
      return;
    }
    EXPECT_TRUE(viewModel_->hasLoaded());
    settle();
  }

  ~LibraryWindowFixture() {
    // The view model waits for its load when it goes.
    if (heldFiles_) heldFiles_->release();
    window_->set_visible(false);
    waitUntil([this] { return !updates_->checking(); }, std::chrono::seconds(20));
    window_.reset();
    settle();
  }

  LibraryWindowFixture(const LibraryWindowFixture&) = delete;
  LibraryWindowFixture& operator=(const LibraryWindowFixture&) = delete;

  // Runs the main loop until the view model is idle and every view has drawn its state.
  void settle() {
    // The item grid fills in a longer list and redraws changed cards a part a frame, and the
    // sidebar lists thousands of tags a part a turn; a detail pane that replaced another shows
    // its lower rows over the frames after its first.
    EXPECT_TRUE(waitUntil(
        [this] {
          return !viewModel_->isReloading() && !viewModel_->isEditingTags() &&
                 (!window_ || !window_->contentView() ||
                  (content().gridPane().itemGrid().isUpToDate() &&
                   content().detailPane().isUpToDate() && content().sidebar().isUpToDate()));
        },
        std::chrono::seconds(20)));
    // The views refresh before the next frame; two painted frames later every size and drawn
    // state follows what was asked before, however slowly a loaded machine lays them out.
    waitForPaintedFrame();
    waitForPaintedFrame();
  }

  // Runs the main loop until the window has painted a frame that began after this call.
  void waitForPaintedFrame() {
    if (!window_ || !window_->get_mapped()) {
      drainMainContext();
      return;
    }
    test::waitForPaintedFrame(GTK_WIDGET(window_->gobj()));
  }

  // Lets the held first load go on (with `failListing`, as over an items folder the process may
  // not read) and waits until the view model is idle.
  void releaseFirstLoad(bool failListing = false) {
    heldFiles_->release(failListing);
    settle();
  }

  const std::map<std::string, std::string>& ids() const { return ids_; }
  const std::string& id(const std::string& key) const { return ids_.at(key); }
  // The record of an item as stored now.
  ItemMetadata stored(const std::string& key) const { return library_.store().loadItem(id(key)); }

  UserDefaults& defaults() { return library_.defaults(); }
  ViewModelLibrary& library() { return library_; }
  const ViewModelLibrary& library() const { return library_; }
  const LibraryStore& store() const { return library_.store(); }
  LibraryViewModel& viewModel() { return *viewModel_; }
  MainWindow& window() { return *window_; }
  ContentView& content() { return *window_->contentView(); }
  LibrarySidebar& sidebar() { return content().sidebar(); }

  int captureWindowRequests = 0;
  int settingsRequests = 0;

 private:
  ViewModelLibrary library_;
  std::map<std::string, std::string> ids_;
  std::unique_ptr<HeldListingFileManager> heldFiles_;
  std::unique_ptr<LibraryViewModel> viewModel_;
  std::unique_ptr<DirectDistributionManager> updates_;
  std::unique_ptr<MainWindow> window_;
};

// A fill with a generated library: done captures without pictures, one generation each, no
// broken records, shaped further by `shape`. The items are keyed "item<N>" by their place of
// making.
inline LibraryWindowFixture::Fill generatedLibrary(
    std::function<void(FixtureLibrary::Options&)> shape) {
  return [shape = std::move(shape)](ViewModelLibrary& library) {
    FixtureLibrary::Options options = FixtureLibrary::doneWhen(library.now);
    options.brokenCount = 0;
    options.drawsImages = false;
    options.maximumGenerations = 1;
    shape(options);
    const auto made = FixtureLibrary::generate(library.libraryURL(), options);
    std::map<std::string, std::string> ids;
    for (std::size_t index = 0; index < made.itemIDs.size(); ++index) {
      ids["item" + std::to_string(index)] = made.itemIDs[index];
    }
    return ids;
  };
}

}  // namespace kvn::test
