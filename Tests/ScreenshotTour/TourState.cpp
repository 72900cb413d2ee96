#include "TourState.hpp"
#include "ExportTourStates.hpp"
#include "ScheduleTourStates.hpp"
#include "SocialCardTourStates.hpp"

#include <gtkmm/adjustment.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/notebook.h>
#include <gtkmm/scrolledwindow.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KavennaApp/BrowseLogin/HTTPAuthLoginDialog.hpp"
#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/MainWindow/DetailPlaceholder.hpp"
#include "KavennaApp/Library/ScheduleRunner.hpp"
#include "KavennaApp/ItemDetail/BasicInformationSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailActionsView.hpp"
#include "KavennaApp/ItemDetail/ItemHeaderSection.hpp"
#include "KavennaApp/ItemDetail/OpenGraphSection.hpp"
#include "KavennaApp/ItemDetail/ReminderSection.hpp"
#include "KavennaApp/ItemDetail/TagsSection.hpp"
#include "KavennaApp/ItemDetail/WidthThumbnailsSection.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/LibrarySearchBar.hpp"
#include "KavennaApp/MainWindow/LibrarySidebar.hpp"
#include "KavennaApp/MainWindow/MissingLibraryFolderView.hpp"
#include "KavennaApp/MainWindow/SiteCardView.hpp"
#include "KavennaApp/MainWindow/SiteOverviewPane.hpp"
#include "KavennaApp/MainWindow/TagRenamePrompt.hpp"
#include "KavennaApp/Recording/RecordVideoWindowController.hpp"
#include "KavennaApp/Settings/SettingsView.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/Shell/StartupAlertPresenter.hpp"
#include "KavennaApp/BodyText/BodyTextView.hpp"
#include "KavennaApp/BodyText/BodyTextWindowController.hpp"
#include "KavennaApp/BodyText/ReadOnlyBodyTextView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffRowView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffWindowController.hpp"
#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNCore/Storage/LibraryLock.hpp"
#include "KavennaApp/Shell/ItemDetailServicesBacking.hpp"
#include "KavennaApp/Shell/ThumbnailCardImages.hpp"
#include "KavennaApp/Viewer/PopOutImageWindow.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"
#include "Support/CompareFixtureItems.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ViewModelLibrary.hpp"
#include "Support/AnotherMachinesLock.hpp"
#include "Support/BrowseStripHarness.hpp"
#include "Support/ClosedLoopbackPort.hpp"
#include "Support/HangingCapturePipeline.hpp"
#include "Support/HeldListingFileManager.hpp"
#include "Support/MemoryHungryPage.hpp"
#include "Support/RecordingSoundPlayer.hpp"
#include "Support/SiteDifferenceLibrary.hpp"

namespace kvn::tour {

namespace {

// The item detail's services as the application gives them, on another library's settings: the
// application's viewer and body-text window, and a compare window the pictures need only switched
// on.
ItemDetailServices tourItemDetailServices(KavennaApp& app, const UserDefaults& defaults) {
  ItemDetailServices services =
      itemDetailServicesBacking(app.thumbnailService(), defaults, &app.popOutViewer());
  services.openComparison = [](const std::string&) {};
  services.openBodyText = [&app](const std::string& title, const std::optional<std::string>& bodyText) {
    app.bodyTextWindowController().open(title, bodyText);
  };
  return services;
}

// The main window as the application shows it at start-up, once its library has loaded.
TourState::Shot mainWindow(KavennaApp& app) {
  MainWindow& window = app.showMainWindow();
  test::waitUntil([&] { return app.viewModel().hasLoaded(); });
  return {.window = &window};
}

// A second library window beside the application's, on a library of its own: the tour shows
// states that need another library (an empty one, one larger than the grid) in it. It goes
// with the next such window, or when the application shuts down.
struct SideLibraryWindow {
  // The view model waits for a held load when it goes.
  ~SideLibraryWindow() {
    if (heldFiles) heldFiles->release();
  }

  test::ViewModelLibrary library;
  // Holds the first load of the library while set.
  std::unique_ptr<test::HeldListingFileManager> heldFiles;
  std::unique_ptr<LibraryViewModel> viewModel;
  std::unique_ptr<MainWindow> window;
  // What a state adds that uses the library; it goes first.
  std::shared_ptr<void> scene;
};

std::unique_ptr<SideLibraryWindow>& sideWindow() {
  static std::unique_ptr<SideLibraryWindow> window;
  return window;
}

// Closes the side window of the previous state.
void closeSideWindow() { sideWindow().reset(); }

// The main window's root view after the library has loaded and the pane's scope was set back
// to the start-up scope (no tag filter, no search, nothing selected); null without one.
ContentView* startingContent(KavennaApp& app) {
  MainWindow& window = app.showMainWindow();
  LibraryViewModel& viewModel = app.viewModel();
  test::waitUntil([&] { return viewModel.hasLoaded() && !viewModel.isReloading(); });
  viewModel.setSearchText("");
  viewModel.clearTagFilter();
  viewModel.selectSmartFolder(SmartFolder::all);
  viewModel.setSelectedItemID(std::nullopt);
  if (viewModel.isSelecting()) viewModel.setIsSelecting(false);
  viewModel.setSelectedItemIDs({});
  viewModel.setPendingDeleteItemIDs(std::nullopt);
  viewModel.setWarningMessage(std::nullopt);
  closeSideWindow();
  ContentView* content = window.contentView();
  if (!content) return nullptr;
  // What an earlier state left open goes first.
  if (content->sidebar().renamePrompt()) content->sidebar().renamePrompt()->answer(false);
  if (Gtk::MessageDialog* question = app.captureLinkConfirmation()) {
    question->response(Gtk::ResponseType::CANCEL);
  }
  content->urlDrop().hoverEnded();
  test::waitUntil([&] { return content->deleteConfirmation() == nullptr; });
  if (Gtk::MessageDialog* question = app.unsavedNoteQuestion()) {
    question->response(Gtk::ResponseType::CANCEL);
  }
  content->detailPane().discardNoteDrafts();
  return content;
}

// The size of the library windows in the grid's states: wide enough for cards in columns beside
// the detail pane, tall enough for two rows of cards and the whole first-use empty state.
constexpr int gridWindowWidth = 1440;
constexpr int gridWindowHeight = 1000;

// The main window at a size of the tour.
MainWindow& sizedMainWindow(KavennaApp& app, int width, int height) {
  MainWindow& window = app.showMainWindow();
  if (window.get_width() != width || window.get_height() != height) {
    window.set_default_size(width, height);
    test::waitUntil([&] { return window.get_width() == width && window.get_height() == height; });
  }
  return window;
}

// The main window at the grid states' size.
MainWindow& gridSizedMainWindow(KavennaApp& app) {
  return sizedMainWindow(app, gridWindowWidth, gridWindowHeight);
}

// The ids of the first `count` displayed items.
std::vector<std::string> firstDisplayedIDs(LibraryViewModel& viewModel, std::size_t count) {
  std::vector<std::string> ids;
  const LibraryItemList displayed = viewModel.displayedItems();
  for (std::size_t index = 0; index < displayed->size() && index < count; ++index) {
    ids.push_back((*displayed)[index]->id);
  }
  return ids;
}

// The cards of the whole library in columns, with their pictures.
TourState::Shot grid(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  return {.window = &gridSizedMainWindow(app)};
}

// The failed folder: its cards carry the red failure badge.
TourState::Shot failedCards(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  app.viewModel().selectSmartFolder(SmartFolder::failed);
  return {.window = &gridSizedMainWindow(app)};
}

// The second card selected: drawn on the selection colour with the accent outline, its detail
// beside it.
TourState::Shot selectedCard(KavennaApp& app) {
  ContentView* content = startingContent(app);
  const std::vector<std::string> ids = firstDisplayedIDs(app.viewModel(), 2);
  if (!content || ids.size() < 2) return {};
  app.viewModel().setSelectedItemID(ids[1]);
  return {.window = &gridSizedMainWindow(app)};
}

// Selection mode with three cards checked: the check marks and "3 件選択中".
TourState::Shot selectionMode(KavennaApp& app) {
  ContentView* content = startingContent(app);
  const std::vector<std::string> ids = firstDisplayedIDs(app.viewModel(), 5);
  if (!content || ids.size() < 5) return {};
  app.viewModel().setIsSelecting(true);
  app.viewModel().setSelectedItemIDs({ids[0], ids[2], ids[4]});
  return {.window = &gridSizedMainWindow(app)};
}

// The notice banner of a capture that succeeded.
TourState::Shot captureNoticeBanner(KavennaApp& app) {
  if (!startingContent(app)) return {};
  app.viewModel().setWarningMessage(KVNLocalization::text("%lld面を取り込みました。", {2}));
  return {.window = &gridSizedMainWindow(app)};
}

// The sizes at which the library window must show everything a user reads: a wide desktop
// window, and the window's least size.
struct MainWindowSize {
  int width;
  int height;
};
constexpr MainWindowSize wideWindow{1600, 1000};
constexpr MainWindowSize narrowWindow{960, 640};

// The failed folder in selection mode at a size: the selection bar with every button, the
// cards' failure badges, one card checked and one selected for the detail pane beforehand.
TourState::Shot failedSelection(KavennaApp& app, MainWindowSize size) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  LibraryViewModel& viewModel = app.viewModel();
  viewModel.selectSmartFolder(SmartFolder::failed);
  const std::vector<std::string> ids = firstDisplayedIDs(viewModel, 2);
  if (ids.empty()) return {};
  viewModel.setIsSelecting(true);
  viewModel.setSelectedItemIDs({ids.front()});
  return {.window = &sizedMainWindow(app, size.width, size.height)};
}

// All items at a size, the second one selected: rows of cards with their detail beside them.
TourState::Shot sizedGrid(KavennaApp& app, MainWindowSize size) {
  ContentView* content = startingContent(app);
  const std::vector<std::string> ids = firstDisplayedIDs(app.viewModel(), 2);
  if (!content || ids.size() < 2) return {};
  app.viewModel().setSelectedItemID(ids[1]);
  return {.window = &sizedMainWindow(app, size.width, size.height)};
}

// A URL dragged from a browser hovers over the window: the drop overlay covers the grid.
TourState::Shot dropOverlay(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  content->urlDrop().hoverBegan();
  return {.window = &gridSizedMainWindow(app)};
}

// A search that finds nothing: the filtered empty state with its "検索をクリア" button.
TourState::Shot filteredEmpty(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  content->searchBar().field().set_text("zzqx-nothing-matches");
  g_signal_emit_by_name(content->searchBar().searchButton().gobj(), "clicked");
  return {.window = &gridSizedMainWindow(app)};
}

// The delete confirmation for three items of the library.
TourState::Shot deleteConfirmation(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  app.viewModel().setPendingDeleteItemIDs(firstDisplayedIDs(app.viewModel(), 3));
  if (!test::waitUntil([&] { return content->deleteConfirmation() != nullptr; })) return {};
  return {.window = content->deleteConfirmation()};
}

// The question before a page on this computer opens, asked from a card or the waiting list.
TourState::Shot localPageQuestion(KavennaApp& app) {
  if (!startingContent(app)) return {};
  app.viewModel().openWaitingCapture("http://127.0.0.1:8080/admin");
  Gtk::MessageDialog* question = app.captureLinkConfirmation();
  if (!question || !test::waitUntil([&] { return question->get_visible(); })) return {};
  return {.window = question};
}

// Closes the delete confirmation of the previous state, unanswered.
void closeDeleteConfirmation(KavennaApp& app) {
  if (ContentView* content = app.showMainWindow().contentView()) {
    app.viewModel().setPendingDeleteItemIDs(std::nullopt);
    test::waitUntil([&] { return content->deleteConfirmation() == nullptr; });
  }
}

// Opens the side window on a library of `itemCount` generated items (none: an empty library).
// With `holdsFirstLoad` the library's first load does not end while the window shows, and the
// window stays at the start-up scope.
TourState::Shot sideLibrary(KavennaApp& app, std::int64_t itemCount,
                            bool holdsFirstLoad = false, int width = gridWindowWidth) {
  closeDeleteConfirmation(app);
  static bool cleanupConnected = false;
  if (!cleanupConnected) {
    cleanupConnected = true;
    app.signal_shutdown().connect([] { sideWindow().reset(); });
  }
  sideWindow().reset();
  auto side = std::make_unique<SideLibraryWindow>();
  side->library.now = test::FixtureLibrary::wholeSecondsNow();
  if (itemCount > 0) {
    test::FixtureLibrary::Options options = test::FixtureLibrary::doneWhen(side->library.now);
    options.itemCount = itemCount;
    options.hostCount = 6;
    options.brokenCount = 0;
    options.maximumGenerations = 1;
    test::FixtureLibrary::generate(side->library.libraryURL(), options);
  }
  if (holdsFirstLoad) {
    side->heldFiles = side->library.holdLoads();
    side->viewModel = side->library.start();
  } else {
    side->viewModel = side->library.open();
  }
  side->window = std::make_unique<MainWindow>(
      app.updateManager(), ContentView::Services{.viewModel = *side->viewModel,
                                                 .defaults = side->library.defaults(),
                                                 .openCaptureWindow = [] {},
                                                 .openSettings = [] {},
                                                 .cardImages = thumbnailCardImages(app.thumbnailService()),
                                                 .isTrueFirstLaunch = [] { return true; },
                                                 .itemDetail = tourItemDetailServices(
                                                     app, side->library.defaults())});
  // A library larger than the grid shows all its items; an empty one stays at the start-up scope.
  if (itemCount > 0 && !holdsFirstLoad) side->viewModel->selectSmartFolder(SmartFolder::all);
  side->window->set_default_size(width, gridWindowHeight);
  side->window->present();
  MainWindow* window = side->window.get();
  if (side->heldFiles) {
    test::HeldListingFileManager& held = *side->heldFiles;
    test::waitUntil([&] { return held.isHolding() && window->get_mapped(); });
  }
  sideWindow() = std::move(side);
  return {.window = window};
}

// The side window on a library where two reminders came due while the program was not running:
// after the reminder runner's first pass, the notice, the sidebar's count and the waiting list
// with its bar, as a click on the reminder notification shows them.
TourState::Shot dueReminders(KavennaApp& app) {
  TourState::Shot shot = sideLibrary(app, 12);
  SideLibraryWindow& side = *sideWindow();
  LibraryViewModel& viewModel = *side.viewModel;
  const Date now = side.library.now;
  // Only the two reminders wait: the generated library's own waiting pages are taken off.
  for (const LibraryItem& waiting : *viewModel.captureWaitingItems()) {
    ItemMetadata item = side.library.store().loadItem(waiting->id);
    item.captureWaitingAt.reset();
    side.library.store().saveItem(item);
  }
  const std::vector<std::string> ids = firstDisplayedIDs(viewModel, 2);
  for (const std::string& id : ids) {
    ItemMetadata item = side.library.store().loadItem(id);
    item.schedule = ScheduleInfo{.rule = "0 9 * * *",
                                 .timezone = TimeZones::currentIdentifier(),
                                 .nextRun = now - std::chrono::days(1)};
    side.library.store().saveItem(item);
  }
  test::ViewModelLibrary::reloadAndWait(viewModel);
  {
    ScheduleRunner runner(ScheduleRunner::Services{.viewModel = viewModel,
                                                   .clock = [now] { return now; }});
    runner.start();
    test::ViewModelLibrary::waitForEdits(viewModel);
  }
  viewModel.navigate(FolderNavigationState{.selectedFolder = SmartFolder::captureWaiting});
  return shot;
}


// ---- The item detail pane ----

// Adds the item whose history the detail pane's states show, oldest generation first: a success
// at three widths, named, locked and with a note; a failed capture; a success at the PC width
// only. It has tags, Open Graph data and a favicon. Returns its id.
std::string addDetailFixtureItem(test::ViewModelLibrary& library, Date now) {
  const std::string url = "https://news.kavenna.example/articles/site-redesign";
  const test::FixtureImage::Colour colour = test::FixtureImage::colourOfHexText("#2F6FB5");
  const auto page = [&](std::int64_t width, std::int64_t height, std::int64_t generation) {
    return test::FixtureImage::pagePNG(test::FixtureImage::Page{
        .width = width, .height = height, .siteColour = colour, .variation = 11,
        .generation = generation});
  };
  const auto succeeded = [&](std::int64_t generation, Date at, bool allWidths) {
    CaptureAttempt attempt{
        .status = CaptureStatus::succeeded,
        .imageData = page(320, 600, generation),
        .format = CaptureFormat::png,
        .pixelWidth = 320,
        .pixelHeight = 600,
        .scale = 1.0,
        .title = "サイトリニューアルのお知らせ｜Kavenna News",
        .capturedAt = at,
        .metaFetched = true,
        .pageDescription = "新しいデザインと読みやすい記事ページを公開しました。",
        .ogp = OGPMetadata{.ogTitle = "サイトリニューアルのお知らせ",
                           .ogDescription = "新しいデザインを公開しました。",
                           .ogType = "article",
                           .twitterCard = "summary_large_image"},
        .ogImageData = test::FixtureImage::badgePNG(240, 126, colour),
        .faviconData = test::FixtureImage::badgePNG(32, 32, colour),
        .bodyText = "サイトを全面的にリニューアルしました。記事ページが読みやすくなりました。",
        .changed = generation > 1,
        .changedRatio = generation > 1 ? std::optional<double>(0.1234) : std::nullopt};
    if (allWidths) {
      attempt.variants = {
          CaptureVariantImage{.width = ResponsiveWidth::tablet, .imageData = page(240, 600, generation),
                              .format = CaptureFormat::png, .pixelWidth = 240,
                              .pixelHeight = 600, .scale = 1.0},
          CaptureVariantImage{.width = ResponsiveWidth::sp, .imageData = page(130, 600, generation),
                              .format = CaptureFormat::png, .pixelWidth = 130,
                              .pixelHeight = 600, .scale = 1.0}};
      attempt.attemptedVariantWidths = {ResponsiveWidth::tablet, ResponsiveWidth::sp};
    }
    return attempt;
  };
  const LibraryStore& store = library.store();
  store.ingest(url, succeeded(1, now - std::chrono::days(30), true));
  store.ingest(url, CaptureAttempt{.status = CaptureStatus::failed,
                                   .failureReason = FailureReason::timeout,
                                   .capturedAt = now - std::chrono::days(10)});
  ItemMetadata item = store.ingest(url, succeeded(3, now - std::chrono::days(1), false));
  item.captures[0].label = "リニューアル前";
  item.captures[0].locked = true;
  item.captures[0].note = "旧デザイン。ヘッダーのロゴが左寄せ。";
  item.tags = {ItemTag{.name = "ニュース", .origin = TagOrigin::manual},
               ItemTag{.name = "design", .origin = TagOrigin::manual}};
  store.saveItem(item);
  return item.id;
}

// ---- The pop-out image viewer ----

// The viewer on three widths of a capture drawn for the tour (smartphone, tablet, PC at their
// point widths), two hidden elements recorded at PC, opened at `position` (3: all side by
// side) with the outlines on when asked. The pictures stay in a folder for the whole tour.
TourState::Shot popOutViewer(KavennaApp& app, std::int64_t position, bool outlines) {
  startingContent(app);
  static const test::TemporaryDirectory folder;
  const test::FixtureImage::Colour colour = test::FixtureImage::colourOfHexText("#2F6FB5");
  struct Width {
    ResponsiveWidth width;
    std::int64_t points;
    std::int64_t height;
  };
  std::vector<PreviewSource> sources;
  for (const Width& width : {Width{ResponsiveWidth::sp, 390, 1400}, Width{ResponsiveWidth::tablet, 768, 1200},
                             Width{ResponsiveWidth::pc, 1280, 1000}}) {
    const std::filesystem::path file = folder.path() / (std::string(width.width.rawValue()) + ".png");
    if (!std::filesystem::exists(file)) {
      const std::vector<std::uint8_t> png = test::FixtureImage::pagePNG(test::FixtureImage::Page{
          .width = width.points, .height = width.height, .siteColour = colour, .variation = 11});
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    std::vector<CaptureAdjustmentRegion> regions;
    if (width.width == ResponsiveWidth::pc) {
      regions = {{0, 0, 1280, 64}, {960, 620, 280, 320}};
    }
    sources.push_back(PreviewSource{
        .width = width.width,
        .label = PreviewSource::displayLabel(CaptureImageReference(
            width.width, "", width.points, width.height, 1.0)),
        .imageURL = file,
        .adjustmentCount = static_cast<std::int64_t>(regions.size()),
        .adjustmentRegions = regions,
        .pointSize = CaptureDimensions::Size{static_cast<double>(width.points),
                                             static_cast<double>(width.height)},
        .maxPixelWidth = width.points,
        .maxPixelLongEdge = width.height,
    });
  }
  PopOutWindowController& viewer = app.popOutViewer();
  viewer.open("サイトリニューアルのお知らせ｜Kavenna News", sources, position);
  test::waitUntil([&] { return viewer.imageWindow() && !viewer.isLoading(); });
  if (!viewer.imageWindow()) return {};
  viewer.setShowsAdjustmentRegions(outlines);
  viewer.setOpacity(outlines ? 0.85 : 1.0);
  test::waitUntil([&] { return viewer.imageWindow()->get_mapped(); });
  return {.window = viewer.imageWindow()};
}

// The side window at `width` on a small library with the fixture item selected: the detail
// pane at that width, its whole column photographed a screenful at a time. With `recorded` the
// latest generation has a scroll video, as after a recording: the bar offers its export too.
TourState::Shot itemDetail(KavennaApp& app, int width, bool recorded = false) {
  TourState::Shot shot = sideLibrary(app, 6, false, width);
  SideLibraryWindow& side = *sideWindow();
  const std::string id = addDetailFixtureItem(side.library, side.library.now);
  if (recorded) {
    const LibraryStore& store = side.library.store();
    const ItemMetadata item = store.loadItem(id);
    const std::vector<std::uint8_t> video(4096, 0);
    store.attachVideo(id, *item.latestSuccessfulGeneration()->path, video, 1280, 800, 6.7, 30,
                      side.library.now, CaptureWidths{});
  }
  test::ViewModelLibrary::reloadAndWait(*side.viewModel);
  side.viewModel->setSelectedItemID(id);
  MainWindow* window = side.window.get();
  // The pane and all its rows, which come over the frames after its first.
  test::waitUntil([&] {
    const ItemDetailView* shown = window->contentView()->detailPane().itemDetail();
    return shown && shown->showsAllRows();
  });
  ItemDetailView* pane = window->contentView()->detailPane().itemDetail();
  if (!pane) return {};
  // The width previews are on screen before the picture is taken.
  test::waitUntil([&] {
    for (ItemDetailSection* section : pane->sections()) {
      const auto* thumbnails = dynamic_cast<WidthThumbnailsSection*>(section);
      if (thumbnails && thumbnails->isLoading()) return false;
    }
    return true;
  });
  shot.pagedScroller = &pane->scroller();
  return shot;
}

// The question before the failed generation of the fixture item is deleted.
TourState::Shot itemDetailGenerationDelete(KavennaApp& app) {
  if (!itemDetail(app, gridWindowWidth).window) return {};
  ItemDetailView* pane = sideWindow()->window->contentView()->detailPane().itemDetail();
  pane->requestGenerationDeletion(1);
  if (!test::waitUntil([&] { return pane->generationQuestion() != nullptr; })) return {};
  return {.window = pane->generationQuestion()};
}

// The note editor open on the displayed generation with a typed note that is not saved yet.
TourState::Shot itemDetailNoteEditor(KavennaApp& app) {
  TourState::Shot shot = itemDetail(app, gridWindowWidth);
  if (!shot.window) return {};
  ItemDetailView* pane = sideWindow()->window->contentView()->detailPane().itemDetail();
  GenerationNoteSection& note = pane->noteSection();
  note.editor().get_buffer()->set_text(
      "リニューアル後。ロゴが中央に移動し、\nナビゲーションが 2 段になった。");
  note.editor().grab_focus();
  shot.pagedScroller = nullptr;
  return shot;
}

// The question of Quit while a note typed into the detail of the first card is not saved.
TourState::Shot unsavedNoteQuitQuestion(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  gridSizedMainWindow(app);
  // The first card whose page was captured: its detail has a note.
  std::optional<std::string> captured;
  const LibraryItemList displayed = app.viewModel().displayedItems();
  for (const LibraryItem& item : *displayed) {
    const auto latest = item->latestSuccessfulGeneration();
    if (latest && latest->path) {
      captured = item->id;
      break;
    }
  }
  if (!captured) return {};
  app.viewModel().setSelectedItemID(*captured);
  DetailPlaceholder& detail = content->detailPane();
  if (!test::waitUntil([&] { return detail.itemDetail() && detail.isUpToDate(); })) return {};
  detail.itemDetail()->noteSection().editor().get_buffer()->set_text(
      "リニューアル後。ロゴが中央に移動した。");
  app.quitAskingAboutUnsavedNotes();
  if (!app.unsavedNoteQuestion()) return {};
  return {.window = app.unsavedNoteQuestion()};
}

// The note of the fixture item's displayed generation as a long pasted text without line breaks:
// shown cut, with the button that puts the whole text into the editor.
TourState::Shot itemDetailLongNote(KavennaApp& app) {
  TourState::Shot shot = itemDetail(app, gridWindowWidth);
  if (!shot.window) return {};
  ItemDetailView* pane = sideWindow()->window->contentView()->detailPane().itemDetail();
  std::string pasted;
  while (pasted.size() < 12'000) pasted += "貼り付けたページの本文。改行のない長い文章が続きます。";
  pane->noteSection().editor().get_buffer()->set_text(pasted);
  // The typed text is the generation's draft, which comes back cut when the note is loaded.
  pane->syncGenerationNote();
  return shot;
}

// A library of its own for the compare window: the three-generation page, and a pair of which
// one image file is gone. Made on first use and kept for the tour.
struct CompareScene {
  test::TemporaryDirectory folder;
  LibraryStore store{folder.path()};
  ItemMetadata item = test::CompareFixtureItems::threeGenerations(store);
  ItemMetadata missing = test::CompareFixtureItems::quarterChanged(store, "https://missing.example/");
};

CompareScene& compareScene() {
  static CompareScene scene;
  return scene;
}

// The compare window, built afresh in the tour's language, on `item` in `mode` once its images
// (and its difference) are on screen.
TourState::Shot showComparison(KavennaApp& app, const ItemMetadata& item, CompareMode mode) {
  CompareScene& scene = compareScene();
  CompareWindowController& controller = app.compareWindowController();
  controller.close();
  controller.open(item, [&scene, id = item.id](const std::string& fileName)
                            -> std::optional<std::filesystem::path> {
    try {
      return scene.store.imageURL(id, fileName);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
  GenerationCompareView* view = controller.view();
  if (!view || !test::waitUntil([&] { return view->get_mapped() && view->isSettled(); })) return {};
  view->setMode(mode);
  if (!test::waitUntil([&] { return view->isSettled(); })) return {};
  return {.window = controller.window()};
}

TourState::Shot compareWindow(KavennaApp& app, CompareMode mode) {
  return showComparison(app, compareScene().item, mode);
}

// The onion skin of a pair whose older image file is gone: the placeholder in its place.
TourState::Shot compareMissingImage(KavennaApp& app) {
  CompareScene& scene = compareScene();
  std::error_code ignored;
  std::filesystem::remove(scene.store.imageURL(scene.missing.id, *scene.missing.captures.front().path),
                          ignored);
  return showComparison(app, scene.missing, CompareMode::onionSkin);
}

// The first tag of the sidebar, in its order; empty when the library has none.
std::string firstTag(ContentView& content) {
  const auto names = content.sidebar().tagRowNames();
  return names.empty() ? std::string() : names.front();
}

// A click on the first tag narrows the list and highlights the tag's row; the first item of the
// narrowed list is selected, so the detail pane shows an item.
TourState::Shot tagFilter(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content || firstTag(*content).empty()) return {};
  content->sidebar().activateTag(firstTag(*content), false);
  const auto displayed = app.viewModel().displayedItems();
  if (displayed && !displayed->empty()) app.viewModel().setSelectedItemID(displayed->front()->id);
  return {.window = &app.showMainWindow()};
}

// A submitted search narrows the list.
TourState::Shot search(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  content->searchBar().field().set_text("redesigned");
  g_signal_emit_by_name(content->searchBar().searchButton().gobj(), "clicked");
  return {.window = &app.showMainWindow()};
}

// The site overview's scope (its pane comes with the site cards; here the list of sites).
TourState::Shot sites(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  SiteOverviewPane& overview = content->gridPane().siteOverview();
  overview.setKeyboardSelectedSiteDomain(std::nullopt);
  app.viewModel().selectSitesOverview();
  MainWindow& window = gridSizedMainWindow(app);
  test::waitUntil([&] { return !overview.isFilling(); });
  return {.window = &window};
}

// The site overview with the second card highlighted by the keyboard.
TourState::Shot keyboardSelectedSite(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content) return {};
  SiteOverviewPane& overview = content->gridPane().siteOverview();
  app.viewModel().selectSitesOverview();
  MainWindow& window = gridSizedMainWindow(app);
  test::waitUntil([&] { return !overview.isFilling(); });
  const std::vector<SiteGroup>& listed = overview.filteredSiteCards();
  if (listed.size() < 2) return {};
  overview.setKeyboardSelectedSiteDomain(listed[1].domain);
  return {.window = &window};
}

// The rename prompt of the first tag, as its context menu opens it.
TourState::Shot tagRename(KavennaApp& app) {
  ContentView* content = startingContent(app);
  if (!content || firstTag(*content).empty()) return {};
  LibrarySidebar& sidebar = content->sidebar();
  sidebar.activate_action("sidebar.rename-tag",
                          Glib::Variant<Glib::ustring>::create(firstTag(*content)));
  if (!test::waitUntil([&] { return sidebar.renamePrompt() != nullptr; })) return {};
  return {.window = &sidebar.renamePrompt()->dialog()};
}

// Closes the rename prompt of the previous state, unanswered.
void closeRenamePrompt(KavennaApp& app) {
  ContentView* content = app.showMainWindow().contentView();
  if (content && content->sidebar().renamePrompt())
    content->sidebar().renamePrompt()->answer(false);
}

// A tab of the settings window, opened through the application's preferences action as its
// menu item and shortcut open it, scrolled to its top.
TourState::Shot settingsTab(KavennaApp& app, SettingsView::Tab tab) {
  closeRenamePrompt(app);
  closeSideWindow();
  app.activate_action("preferences");
  SettingsWindowController& settings = app.settingsWindowController();
  SettingsView* view = settings.view();
  if (!view) return {};
  view->showTab(tab);
  Gtk::Notebook& notebook = view->notebook();
  auto* page =
      dynamic_cast<Gtk::ScrolledWindow*>(notebook.get_nth_page(notebook.get_current_page()));
  if (page) page->get_vadjustment()->set_value(page->get_vadjustment()->get_lower());
  return {.window = settings.window(), .pagedScroller = page};
}

// ---- The start-up alerts ----

// A library of its own opened at start-up in the state an alert needs, with the alert shown
// over the application's main window. It goes with the next such state, or at the end.
struct StartupAlertScene {
  test::TemporaryDirectory folder;
  std::filesystem::path library = folder / "MyLibrary.library";
  UserDefaults defaults{folder / "defaults.json"};
  // The lock of a copy that runs on this library, when the scene has one; declared before the
  // view model, so that it outlives it.
  std::unique_ptr<LibraryLock> holder;
  std::unique_ptr<LibraryViewModel> viewModel;
  std::unique_ptr<StartupAlertPresenter> presenter;
};

std::unique_ptr<StartupAlertScene>& startupAlertScene() {
  static std::unique_ptr<StartupAlertScene> scene;
  return scene;
}

enum class StartupAlertKind {
  lockOtherMachine,
  secondInstance,
  secondInstanceOnThisLibrary,
  libraryFolder,
  missingDefaultFolder,
};

TourState::Shot startupAlert(KavennaApp& app, StartupAlertKind kind) {
  startingContent(app);
  if (auto& old = startupAlertScene()) old->presenter->closeAll();
  startupAlertScene().reset();
  auto scene = std::make_unique<StartupAlertScene>();
  AppSettings::setLibraryLocationPath(scene->library, scene->defaults);
  std::filesystem::create_directories(scene->library);
  LibraryViewModel::Services services{.defaults = scene->defaults};
  switch (kind) {
    case StartupAlertKind::lockOtherMachine:
      test::writeAnotherMachinesLock(scene->library);
      break;
    case StartupAlertKind::secondInstance:
      services.otherInstance = OtherRunningInstance{.pid = static_cast<std::int32_t>(::getpid())};
      break;
    case StartupAlertKind::secondInstanceOnThisLibrary:
      // A copy the session bus could not reach, known by its lock on this library.
      scene->holder = std::make_unique<LibraryLock>(scene->library);
      scene->holder->acquire(
          test::thisMachinesLockRecord(static_cast<std::int32_t>(::getpid())));
      break;
    case StartupAlertKind::libraryFolder:
      scene->defaults.setData(LibraryBookmarkStore::bookmarkKey, {0xff});
      services.isWritable = [](const std::filesystem::path&) { return false; };
      break;
    case StartupAlertKind::missingDefaultFolder: {
      // The tour's own library has a location of its own; the default folder of the tour's data
      // folder is opened once and then removed for good.
      AppSettings::setLibraryLocationPath(std::nullopt, scene->defaults);
      const std::filesystem::path library = AppSettings::defaultLibraryURL();
      std::filesystem::create_directories(library);
      LibraryBookmarkStore::rememberDefaultFolder(library, scene->defaults);
      std::filesystem::remove_all(library);
      break;
    }
  }
  // Only the alert is wanted: nothing runs in the background for this library.
  services.takesLibraryAtStartup = kind == StartupAlertKind::lockOtherMachine ||
                                   kind == StartupAlertKind::secondInstanceOnThisLibrary;
  scene->viewModel = std::make_unique<LibraryViewModel>(std::move(services));
  MainWindow* window = &app.showMainWindow();
  scene->presenter = std::make_unique<StartupAlertPresenter>(
      *scene->viewModel, [window]() -> Gtk::Window* { return window; });
  switch (kind) {
    case StartupAlertKind::lockOtherMachine:
      scene->viewModel->presentStartupLockAlertIfNeeded();
      break;
    case StartupAlertKind::secondInstance:
    case StartupAlertKind::secondInstanceOnThisLibrary:
      scene->viewModel->presentDuplicateInstanceAlertIfNeeded();
      break;
    case StartupAlertKind::libraryFolder:
    case StartupAlertKind::missingDefaultFolder:
      scene->viewModel->presentBookmarkAlertIfNeeded();
      break;
  }
  // The Trash is searched for a missing folder before the alert shows.
  test::waitUntil([&] { return scene->presenter->alert() != nullptr; });
  Gtk::Window* alert = scene->presenter->alert();
  startupAlertScene() = std::move(scene);
  return {.window = alert};
}

// The library pane's page while the default library folder is missing, at the pane's size in a
// window of its own (the application's own library is never missing).
TourState::Shot missingLibraryFolderPage(KavennaApp& app) {
  if (auto& old = startupAlertScene()) old->presenter->closeAll();
  startupAlertScene().reset();
  static std::unique_ptr<Gtk::Window> window;
  window = std::make_unique<Gtk::Window>();
  window->set_transient_for(app.showMainWindow());
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  auto* page = Gtk::make_managed<MissingLibraryFolderView>(MissingLibraryFolderView::Actions{});
  page->show((AppSettings::defaultLibraryURL()).string());
  scroller->set_child(*page);
  window->set_child(*scroller);
  window->set_default_size(720, 560);
  window->present();
  return {.window = window.get()};
}

// ---- The browse window's strip of panes ----

// A page of the strip's loopback server: a header, a headline and cards that wrap into as many
// columns as the width holds, so each pane shows its own layout.
constexpr const char* browseFixturePage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Harbour Supplies</title>
<style>
  body { margin: 0; font-family: sans-serif; color: #1d2430; background: #f7f8fa; }
  header { display: flex; align-items: center; gap: 24px; padding: 16px 24px;
           background: #1f4e79; color: #fff; }
  header b { font-size: 22px; }
  nav a { color: #dce8f5; margin-right: 16px; text-decoration: none; }
  .hero { padding: 40px 24px; background: linear-gradient(120deg, #e3efff, #fdf1e4); }
  .hero h1 { margin: 0 0 12px; font-size: 34px; }
  .hero p { margin: 0; font-size: 17px; max-width: 640px; line-height: 1.5; }
  .cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(220px, 1fr));
           gap: 16px; padding: 24px; }
  .card { background: #fff; border-radius: 10px; padding: 16px;
          box-shadow: 0 1px 3px rgba(0,0,0,.15); }
  .swatch { height: 90px; border-radius: 6px; margin-bottom: 12px; }
  .card h2 { font-size: 18px; margin: 0 0 6px; }
  .card p { margin: 0; color: #4a5463; line-height: 1.4; }
  @media (max-width: 600px) { nav { display: none; } .hero h1 { font-size: 26px; } }
</style></head>
<body>
<header><b>Harbour Supplies</b><nav><a href="#">Rope</a><a href="#">Sails</a><a href="#">Lights</a><a href="#">Contact</a></nav></header>
<section class="hero"><h1>Everything for the quay</h1>
<p>Ropes, sails and deck lights for small boats, sent the same day from our harbour workshop.</p></section>
<section class="cards">
<div class="card"><div class="swatch" style="background:#f2a65a"></div><h2>Mooring rope</h2><p>Braided polyester, 12 mm, sold by the metre.</p></div>
<div class="card"><div class="swatch" style="background:#5aa9e6"></div><h2>Storm sail</h2><p>Heavy cloth with reinforced corners.</p></div>
<div class="card"><div class="swatch" style="background:#7fc8a9"></div><h2>Deck light</h2><p>Warm white LED, splash proof.</p></div>
<div class="card"><div class="swatch" style="background:#c98bb9"></div><h2>Fenders</h2><p>Soft vinyl in four sizes.</p></div>
<div class="card"><div class="swatch" style="background:#e9d758"></div><h2>Cleats</h2><p>Stainless steel, polished.</p></div>
<div class="card"><div class="swatch" style="background:#9aa5b1"></div><h2>Anchors</h2><p>Galvanised, 2 to 10 kg.</p></div>
</section>
</body></html>)html";

// The strip in a window of its own, its panes showing the fixture page of a loopback server of
// its own; it goes with the next such state, or when the application shuts down.
std::unique_ptr<test::BrowseStripHarness>& browseStrip() {
  static std::unique_ptr<test::BrowseStripHarness> harness;
  return harness;
}

// How a browse window picture is set up.
struct BrowseShot {
  test::BrowseStripHarness::Content content = test::BrowseStripHarness::Content::strip;
  AppSettings::CaptureWidthMode mode = AppSettings::CaptureWidthMode::all;
  int width = 1900;
  int height = 1000;
  bool busy = false;
  // The window was opened for another page, so it offers to go back and asks before capturing.
  bool openedForAnotherPage = false;
  bool confirmCapture = false;
  // The page the window was opened for waits for capture.
  bool originWaits = false;
  // The pane of this width is being adjusted.
  std::optional<ResponsiveWidth> adjusting;
  // The status shows this catalogue text as a warning.
  const char* message = nullptr;
};

TourState::Shot browseState(KavennaApp& app, const BrowseShot& shot) {
  closeSideWindow();
  static bool cleanupConnected = false;
  if (!cleanupConnected) {
    cleanupConnected = true;
    app.signal_shutdown().connect([] { browseStrip().reset(); });
  }
  browseStrip().reset();
  test::BrowseStripHarness::Options options;
  options.content = shot.content;
  options.widthMode = shot.mode;
  options.windowWidth = shot.width;
  options.windowHeight = shot.height;
  options.canDeleteOriginItem = [] { return true; };
  options.isOriginItemWaiting = [waits = shot.originWaits] { return waits; };
  auto harness = std::make_unique<test::BrowseStripHarness>(std::move(options));
  test::LoopbackResponse page;
  page.body = browseFixturePage;
  harness->server().route("/", page);
  if (!harness->showPage("/") || !harness->waitUntilShownPanesPainted()) return {};
  BrowseModel& model = harness->model();
  if (shot.openedForAnotherPage) model.setCaptureStartURL(harness->server().url("/start"));
  if (shot.adjusting) {
    model.beginAdjustment(*shot.adjusting);
    // The page shows its adjustment mode once the command has reached it.
    test::runFor(std::chrono::milliseconds(300));
  }
  if (shot.busy) {
    model.setIsBusy(true);
    model.setCapturePhase(BrowseCapturePhase::capturing(
        {ResponsiveWidth::tablet, ResponsiveWidth::sp}, 1, 3));
  }
  if (shot.message) {
    model.setQueuedMessage(KVNLocalization::text(shot.message), BrowseMessageKind::warning);
  }
  Gtk::Window* window = &harness->window();
  if (shot.confirmCapture) harness->view().requestCapture();
  Gtk::Window* confirmation =
      shot.confirmCapture ? harness->view().differentURLConfirmation() : nullptr;
  browseStrip() = std::move(harness);
  return {.window = confirmation ? confirmation : window};
}

TourState::Shot browseStripState(KavennaApp& app, AppSettings::CaptureWidthMode mode, bool busy) {
  // Wide enough for every pane's header; the strip scrolls to the rest of the PC pane.
  const bool pcOnly = mode == AppSettings::CaptureWidthMode::pc;
  return browseState(app, BrowseShot{.mode = mode,
                                     .width = pcOnly ? 1400 : 1900,
                                     .height = pcOnly ? 900 : 1000,
                                     .busy = busy});
}

TourState::Shot browseWindowState(KavennaApp& app, BrowseShot shot) {
  shot.content = test::BrowseStripHarness::Content::windowView;
  return browseState(app, shot);
}

// A new browse-and-capture window view of `mode`, `width` × `height`, in place of any other
// browse or side window; a pane's load is given up after `loadTimeout`.
std::unique_ptr<test::BrowseStripHarness> newBrowseWindow(
    AppSettings::CaptureWidthMode mode, int width, int height,
    std::chrono::milliseconds loadTimeout = BrowseModel::defaultLoadTimeout) {
  closeSideWindow();
  browseStrip().reset();
  test::BrowseStripHarness::Options options;
  options.content = test::BrowseStripHarness::Content::windowView;
  options.widthMode = mode;
  options.windowWidth = width;
  options.windowHeight = height;
  options.loadTimeout = loadTimeout;
  return std::make_unique<test::BrowseStripHarness>(std::move(options));
}

// Keeps `harness` for the rest of the tour once its window has drawn the state.
TourState::Shot keptBrowseWindow(std::unique_ptr<test::BrowseStripHarness> harness) {
  test::runFor(std::chrono::milliseconds(300));
  Gtk::Window* window = &harness->window();
  browseStrip() = std::move(harness);
  return {.window = window};
}

// Types `typed` into the window and waits until both panes failed to load it and the window is
// idle again (with its message, when `withMessage`); whether that happened in time.
bool loadUntilBothPanesFail(BrowseModel& model, const std::string& typed, bool withMessage) {
  model.setURLText(typed);
  model.load(typed);
  return test::waitUntil(
      [&] {
        return (!withMessage || model.state().queuedMessage) && model.paneFailure(0) &&
               model.paneFailure(2) && !model.state().isLoading &&
               !model.state().isSettlingAfterLoad;
      },
      std::chrono::seconds(30));
}

// The window after an address of this machine typed without a scheme ("127.0.0.1:port/") was
// opened as "https://" where nothing listens: each pane says which address it tried and why it
// failed, and the status warns that some panes could not load.
TourState::Shot browseFailedPaneState(KavennaApp&) {
  auto harness = newBrowseWindow(AppSettings::CaptureWidthMode::pcSp, 1900, 1000);
  const std::string typed = "127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/";
  if (!loadUntilBothPanesFail(harness->model(), typed, /*withMessage=*/true)) return {};
  return keptBrowseWindow(std::move(harness));
}

// The window after a page that never answers was asked for where a page was shown: past the
// time limit every pane says which address it tried and why it failed, the address field keeps
// that address, and a scroll to the bottom asked for then warns that those panes were not
// scrolled.
TourState::Shot browseFailedAfterPageState(KavennaApp&) {
  // Short, so the picture does not wait a minute for the failure, yet long enough for the first
  // page to load on a busy machine: the limit holds for that load as well.
  auto harness = newBrowseWindow(AppSettings::CaptureWidthMode::pcSp, 1900, 1000,
                                 std::chrono::seconds(10));
  test::LoopbackResponse page;
  page.body = browseFixturePage;
  harness->server().route("/", page);
  harness->server().route("/silent", test::LoopbackResponse{.neverAnswer = true});
  if (!harness->showPage("/") || !harness->waitUntilShownPanesPainted()) return {};
  BrowseModel& model = harness->model();
  if (!loadUntilBothPanesFail(model, harness->server().url("/silent"), /*withMessage=*/false)) {
    return {};
  }
  model.scrollActivePanesToBottom();
  return keptBrowseWindow(std::move(harness));
}

// The window after a link followed in the PC pane led to a server that had stopped meanwhile:
// every pane names the address of the link and why it failed, and the address field holds it.
TourState::Shot browseFailedLinkState(KavennaApp&) {
  auto harness = newBrowseWindow(AppSettings::CaptureWidthMode::pcSp, 1900, 1000);
  test::LoopbackServer& server = harness->server();
  test::LoopbackResponse page;
  page.body = browseFixturePage;
  server.route("/", page);
  if (!harness->showPage("/") || !harness->waitUntilShownPanesPainted()) return {};
  const std::string failed = server.url("/contact");
  server.stopListening();
  BrowseModel& model = harness->model();
  model.webPC().view().evaluateJavaScript(
      "document.querySelector('nav a:last-child').href = '/contact';"
      "document.querySelector('nav a:last-child').click();",
      "", [](Outcome<WebKitScriptResult>) {});
  const bool failedEverywhere = test::waitUntil(
      [&] {
        return model.paneFailure(0) && model.paneFailure(0)->url == failed &&
               model.paneFailure(2) && model.paneFailure(2)->url == failed &&
               !model.state().isLoading && !model.state().isSettlingAfterLoad;
      },
      std::chrono::seconds(30));
  if (!failedEverywhere) return {};
  return keptBrowseWindow(std::move(harness));
}

// The PC pane after its page took more memory than a web process may: the pane says that the
// page was stopped for it, and the status warns that a pane could not load.
TourState::Shot browsePageOutOfMemoryState(KavennaApp&) {
  std::unique_ptr<test::BrowseStripHarness> harness;
  {
    // Only the panes made here run under the small limit.
    const test::ScopedWebMemoryLimit limit(test::smallWebMemoryLimit);
    harness = newBrowseWindow(AppSettings::CaptureWidthMode::pc, 1400, 900);
  }
  harness->server().route("/", test::LoopbackResponse{.body = test::memoryHungryPage()});
  BrowseModel& model = harness->model();
  if (!harness->showPage("/")) return {};
  model.webPC().view().evaluateJavaScript("grow()", "", [](Outcome<WebKitScriptResult>) {});
  if (!test::waitUntil([&] { return model.paneFailure(0).has_value(); }, std::chrono::seconds(20))) {
    return {};
  }
  return keptBrowseWindow(std::move(harness));
}

// The window after the process that does the pages' networking ended while its smartphone pane
// loaded a page that was never answered: that pane says what was lost and the status names the
// process, while the PC pane keeps the page it had loaded.
TourState::Shot browseNetworkEndedState(KavennaApp&) {
  auto harness = newBrowseWindow(AppSettings::CaptureWidthMode::pcSp, 1900, 1000,
                                 std::chrono::minutes(5));
  harness->server().route("/", test::LoopbackResponse{.body = browseFixturePage});
  harness->server().route("/never", test::LoopbackResponse{.neverAnswer = true});
  if (!harness->showPage("/") || !harness->waitUntilShownPanesPainted()) return {};
  BrowseModel& model = harness->model();
  model.webSP().load(harness->server().url("/never"));
  if (!test::waitUntil([&] { return model.paneIsLoading(2); }, std::chrono::seconds(20)) ||
      test::killNetworkProcesses() == 0) {
    return {};
  }
  const bool told = test::waitUntil(
      [&] { return model.paneFailure(2).has_value() && model.state().queuedMessage; },
      std::chrono::seconds(30));
  if (!told) return {};
  return keptBrowseWindow(std::move(harness));
}

// ---- The recording window ----

// A page of coloured bands, tall enough for a long scroll, with a heading to tell it by.
std::string recordingFixturePage() {
  static const char* colours[] = {"#e4573d", "#3aa561", "#3a6fd8", "#e8c12b", "#a04cc4"};
  std::string page =
      "<!doctype html><html><head><title>Bands</title></head><body style='margin:0;"
      "font:600 48px sans-serif;color:#fff'>";
  for (int i = 0; i < 10; ++i) {
    page += "<div style='height:400px;padding:32px;box-sizing:border-box;background:" +
            std::string(colours[i % 5]) + "'>Band " + std::to_string(i + 1) + "</div>";
  }
  return page + "</body></html>";
}

// The recording window of a side library, on the fixture page of a loopback server of its own.
// It goes with the side library.
struct RecordScene {
  test::LoopbackServer server;
  test::TestEgress egress{static_cast<std::uint16_t>(server.port())};
  std::shared_ptr<test::RecordingSoundPlayer> sounds = std::make_shared<test::RecordingSoundPlayer>();
  std::unique_ptr<RecordVideoWindowController> controller;
};

// The recording window open on an item of the fixture page, ready to record; null when the
// page did not load.
RecordScene* openRecordScene(KavennaApp& app) {
  browseStrip().reset();
  sideLibrary(app, 6);
  SideLibraryWindow& side = *sideWindow();
  auto scene = std::make_shared<RecordScene>();
  test::LoopbackResponse page;
  page.body = recordingFixturePage();
  scene->server.route("/", page);
  const std::string url = scene->server.url("/");
  const ItemMetadata item = side.library.add({.url = url});
  // A slow motion, so a recording is still under way when it is photographed.
  AppSettings::setDefaultVideoRecordSettings(
      VideoRecordSettings{.width = 1280, .viewportHeight = 800, .initialHoldSeconds = 1.0,
                          .scrollStepPoints = 400, .dwellSeconds = 5.0, .endHoldSeconds = 2.0,
                          .fps = 30},
      side.library.defaults());
  scene->controller = std::make_unique<RecordVideoWindowController>(RecordVideoWindowController::Services{
      .defaults = side.library.defaults(),
      .sounds = scene->sounds,
      .egress = scene->egress.egress,
      .coordinator = nullptr,
      .applyPageAppearance = [](CapturePageAppearance) {},
      .recorder = {},
  });
  RecordScene* raw = scene.get();
  side.scene = scene;
  raw->controller->open(*side.viewModel, item.id, *item.captures.at(0).path, url);
  RecordVideoModel* model = raw->controller->model();
  if (!model) return nullptr;
  const bool ready = test::waitUntil(
      [&] { return model->canRecordCurrentPage() && !model->pane().isLoading() && model->pane().url() == url; },
      std::chrono::seconds(20));
  if (!ready) return nullptr;
  model->setReloadBeforeRecord(false);
  // A snapshot of the page comes back once the web process has painted it.
  bool painted = false;
  model->pane().view().takeSnapshot([&painted](Outcome<WebKitSnapshot>) { painted = true; });
  test::waitUntil([&] { return painted; }, std::chrono::seconds(20));
  test::runFor(std::chrono::milliseconds(800));
  return raw;
}

TourState::Shot recordingIdle(KavennaApp& app) {
  RecordScene* scene = openRecordScene(app);
  if (!scene) return {};
  return {.window = scene->controller->window()};
}

// The recording window after its page took more memory than a web process may: the status says
// why the page stopped, and recording is off until the page loads again.
TourState::Shot recordingPageOutOfMemory(KavennaApp& app) {
  RecordScene* scene = nullptr;
  {
    // Only the window's web view, made here, runs under the small limit.
    const test::ScopedWebMemoryLimit limit(test::smallWebMemoryLimit);
    scene = openRecordScene(app);
  }
  if (!scene) return {};
  RecordVideoModel* model = scene->controller->model();
  model->pane().view().evaluateJavaScript(test::memoryHungryScript() + "grow();", "",
                                          [](Outcome<WebKitScriptResult>) {});
  if (!test::waitUntil([&] { return model->pageProcessEndReason().has_value(); },
                       std::chrono::seconds(20))) {
    return {};
  }
  test::runFor(std::chrono::milliseconds(300));
  return {.window = scene->controller->window()};
}

// The motion preview a second in: the page has begun to scroll.
TourState::Shot recordingPreviewing(KavennaApp& app) {
  RecordScene* scene = openRecordScene(app);
  if (!scene) return {};
  scene->controller->startPreview();
  test::runFor(std::chrono::milliseconds(1600));
  if (!scene->controller->model()->isPreviewing()) return {};
  return {.window = scene->controller->window()};
}

// A recording under way, its progress shown over the page.
TourState::Shot recordingRecording(KavennaApp& app) {
  RecordScene* scene = openRecordScene(app);
  if (!scene) return {};
  scene->controller->startRecording();
  RecordVideoModel* model = scene->controller->model();
  if (!model || !test::waitUntil([&] { return model->progress() >= 0.05; }, std::chrono::seconds(60))) return {};
  return {.window = scene->controller->window()};
}

// ---- A capture in the browse-and-capture window ----

// The browse-and-capture window of a side library, on the fixture page of a loopback server of
// its own: the window as a capture runs and as it ends. It goes with the side library.
struct CaptureScene {
  test::LoopbackServer server;
  test::TestEgress egress{static_cast<std::uint16_t>(server.port())};
  std::shared_ptr<test::RecordingSoundPlayer> sounds = std::make_shared<test::RecordingSoundPlayer>();
  // Makes the capture's pipelines; empty: the engine's.
  BrowseCaptureWindowController::PipelineFactory pipelines;
  std::unique_ptr<BrowseCaptureWindowController> controller;
};

// A side library of a few items with the browse window open on the fixture page, all three
// widths shown and ready to capture; null when the page did not load.
CaptureScene* openCaptureScene(KavennaApp& app) {
  browseStrip().reset();
  sideLibrary(app, 6);
  SideLibraryWindow& side = *sideWindow();
  auto scene = std::make_shared<CaptureScene>();
  test::LoopbackResponse page;
  page.body = browseFixturePage;
  scene->server.route("/", page);
  AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::all, side.library.defaults());
  CaptureScene* raw = scene.get();
  scene->controller = std::make_unique<BrowseCaptureWindowController>(
      side.library.defaults(),
      BrowseCaptureWindowController::Options{
          .egress = scene->egress.egress,
          .applyPageAppearance = [](CapturePageAppearance) {},
          .makePipeline =
              [raw](CapturePageAppearance appearance) {
                return raw->pipelines
                           ? raw->pipelines(appearance)
                           : BrowseCaptureWindowController::makeEnginePipeline(appearance);
              },
          .sounds = scene->sounds,
      });
  side.scene = scene;
  const std::string url = raw->server.url("/");
  raw->controller->open(*side.viewModel, url, std::nullopt);
  const bool ready = test::waitUntil(
      [&] {
        BrowseModel* model = raw->controller->browser();
        if (!model || !model->canCapture()) return false;
        for (const auto& shown : model->activeIndexedPanes()) {
          if (shown.pane->url() != url) return false;
        }
        return true;
      },
      std::chrono::seconds(20));
  if (!ready) return nullptr;
  if (Gtk::Window* window = raw->controller->window()) window->set_default_size(1900, 1000);
  test::runFor(std::chrono::milliseconds(300));
  return raw;
}

// The window while a capture runs: the smartphone width is done, the tablet and PC widths are
// still being captured beside it.
TourState::Shot browseCapturing(KavennaApp& app) {
  CaptureScene* scene = openCaptureScene(app);
  if (!scene) return {};
  auto tablet = std::make_shared<test::HangingPipeline>();
  auto pc = std::make_shared<test::HangingPipeline>();
  BrowseCaptureWindowController& controller = *scene->controller;
  // Widths of one capture run side by side, smallest first: smartphone, tablet, PC.
  auto next = std::make_shared<int>(0);
  scene->pipelines = [tablet, pc, next](CapturePageAppearance appearance)
      -> std::shared_ptr<BrowseCaptureWindowController::ActivePipeline> {
    switch ((*next)++) {
      case 0: return BrowseCaptureWindowController::makeEnginePipeline(appearance);
      case 1: return tablet;
      default: return pc;
    }
  };
  controller.captureLivePanes(false);
  test::waitUntil(
      [&] {
        BrowseModel* model = controller.browser();
        return model && model->state().capturePhase.completed() == 1;
      },
      std::chrono::seconds(30));
  test::runFor(std::chrono::milliseconds(300));
  return {.window = controller.window()};
}

// The window after the user stopped a capture with the cover's button: it says so and is ready
// for the next capture.
TourState::Shot browseCaptureCancelled(KavennaApp& app) {
  CaptureScene* scene = openCaptureScene(app);
  if (!scene) return {};
  auto pipeline = std::make_shared<test::HangingPipeline>();
  scene->pipelines = [pipeline](CapturePageAppearance) { return pipeline; };
  BrowseCaptureWindowController& controller = *scene->controller;
  controller.captureLivePanes(false);
  test::waitUntil([&] { return pipeline->started; });
  controller.cancelCapture();
  test::waitUntil([&] { return !controller.isCapturing(); });
  test::runFor(std::chrono::milliseconds(300));
  return {.window = controller.window()};
}

// The side library's window right after a capture of all three widths: the window has closed,
// and the library selects the new item, highlights it as just captured and says what was taken.
TourState::Shot mainAfterCapture(KavennaApp& app) {
  CaptureScene* scene = openCaptureScene(app);
  if (!scene) return {};
  BrowseCaptureWindowController& controller = *scene->controller;
  controller.captureLivePanes(false);
  test::waitUntil([&] { return controller.window() == nullptr; }, std::chrono::seconds(60));
  SideLibraryWindow& side = *sideWindow();
  test::waitUntil([&] {
    return side.viewModel->recentlyCapturedItemID().has_value() && !side.viewModel->isReloading();
  });
  test::runFor(std::chrono::milliseconds(500));
  return {.window = side.window.get()};
}

// ---- The login dialog of the browse-and-capture window ----

// The login dialog over the main window, for a page on plain http whose realm is long and
// written with markup. It stays open until the tour ends.
TourState::Shot browseLogin(KavennaApp& app) {
  if (auto& old = startupAlertScene()) old->presenter->closeAll();
  startupAlertScene().reset();
  static std::unique_ptr<HTTPAuthLoginDialog> dialog;
  dialog.reset();
  std::string realm = "Staging <b>area</b> — members of the design team only. ";
  while (realm.size() < 400) realm += realm;
  dialog = std::make_unique<HTTPAuthLoginDialog>(
      &app.showMainWindow(),
      HTTPAuthPromptCoordinator::PromptRequest{.host = "staging.example.com",
                                               .realm = realm,
                                               .isRetry = false,
                                               .isPlainHTTP = true},
      [](HTTPAuthPromptCoordinator::PromptResult) {});
  dialog->userField().set_text("designer");
  return {.window = &dialog->window()};
}


// The item detail pane's sections, one under another in a plain window, for a fixture item: a
// success with three widths, adjustments, a favicon and Open Graph data, an earlier success and
// a failed capture after them; tags, a domain colour and a reminder; the banner after a capture,
// the Open Graph section and the tag suggestions open. The pane itself joins the tour with the
// library window.
struct DetailSectionsScene {
  test::ViewModelLibrary library;
  std::unique_ptr<LibraryViewModel> viewModel;
  ItemDetailServices services;
  std::vector<std::unique_ptr<ItemDetailSection>> sections;
  Gtk::ScrolledWindow scroller;
  Gtk::Box column{Gtk::Orientation::VERTICAL, 16};
  Gtk::Window window;
  LibraryItem item;
};

std::unique_ptr<DetailSectionsScene>& detailSectionsScene() {
  static std::unique_ptr<DetailSectionsScene> scene;
  return scene;
}

TourState::Shot detailSections(KavennaApp& app, int width,
                               const std::string& reminderRule = "0 9 * * 1") {
  static bool cleanupConnected = false;
  if (!cleanupConnected) {
    cleanupConnected = true;
    app.signal_shutdown().connect([] { detailSectionsScene().reset(); });
  }
  detailSectionsScene().reset();
  auto scene = std::make_unique<DetailSectionsScene>();
  test::ViewModelLibrary& library = scene->library;
  library.now = test::FixtureLibrary::wholeSecondsNow();
  const auto page = [](std::int64_t pageWidth, std::uint32_t generation) {
    return test::FixtureImage::pagePNG({.width = pageWidth, .height = pageWidth * 3,
                                        .siteColour = {.red = 30, .green = 110, .blue = 200},
                                        .variation = 7, .generation = generation});
  };
  const std::string url = "https://www.example.com/products/kavenna";
  CaptureAttempt earlier = test::succeededAttempt(library.now - std::chrono::days(7));
  earlier.imageData = page(320, 1);
  earlier.pixelWidth = 320;
  earlier.pixelHeight = 960;
  earlier.title = "Kavenna — 製品紹介";
  library.store().ingest(url, earlier, std::nullopt, nullptr);
  CaptureAttempt latest = test::succeededAttempt(library.now - std::chrono::hours(2));
  latest.imageData = page(320, 2);
  latest.pixelWidth = 320;
  latest.pixelHeight = 960;
  latest.title = earlier.title;
  latest.pageDescription = "ページの変化を世代ごとに記録するデスクトップアプリ。";
  latest.bodyText = "Kavenna はウェブページの全体をキャプチャして世代ごとに保存します。";
  latest.changed = false;
  latest.changedRatio = 0.0123;
  latest.ogp = OGPMetadata{.ogTitle = "Kavenna", .ogDescription = "ページの歴史を残す",
                           .ogImage = "https://www.example.com/og.png", .ogType = "website",
                           .twitterCard = "summary_large_image",
                           .twitterDescription = "ページの歴史を残すアプリ"};
  latest.ogImageData = test::FixtureImage::badgePNG(1200, 630, {.red = 30, .green = 110, .blue = 200});
  latest.faviconData = test::FixtureImage::badgePNG(64, 64, {.red = 30, .green = 110, .blue = 200});
  latest.ogImageURL = "https://www.example.com/og.png";
  latest.faviconURL = "https://www.example.com/favicon.png";
  for (const auto& [width, points] : {std::pair{ResponsiveWidth::tablet, 256},
                                      std::pair{ResponsiveWidth::sp, 160}}) {
    latest.variants.push_back(CaptureVariantImage{.width = width, .imageData = page(points, 2),
                                                  .format = CaptureFormat::png,
                                                  .pixelWidth = points, .pixelHeight = points * 3,
                                                  .scale = 1.0});
    latest.attemptedVariantWidths.push_back(width);
  }
  CaptureAdjustments adjustments;
  adjustments.setCount(2, ResponsiveWidth::sp);
  latest.adjustments = adjustments;
  ItemMetadata item = library.store().ingest(url, latest, std::nullopt, nullptr);
  item.tags = {ItemTag{.name = "製品", .origin = TagOrigin::manual},
               ItemTag{.name = "example.com", .origin = TagOrigin::autoRule}};
  item.color = "#1E6EC8";
  item.schedule = ScheduleInfo{.rule = reminderRule, .timezone = TimeZones::currentIdentifier(),
                               .nextRun = library.now + std::chrono::days(3)};
  library.store().saveItem(item);
  test::ViewModelLibrary::Item other{.url = "https://www.example.com/news", .title = "ニュース",
                                     .tags = {ItemTag{.name = "ニュース", .origin = TagOrigin::manual}},
                                     .captureWaitingAt = library.now - std::chrono::hours(5)};
  library.add(other);
  scene->viewModel = library.open();
  LibraryViewModel& viewModel = *scene->viewModel;
  for (const LibraryItem& loaded : *viewModel.items()) {
    if (loaded->id == item.id) scene->item = loaded;
  }
  if (!scene->item) return {};
  scene->services = tourItemDetailServices(app, library.defaults());
  const ItemDetailServices& services = scene->services;
  scene->sections.push_back(std::make_unique<ItemHeaderSection>(services));
  scene->sections.push_back(std::make_unique<WidthThumbnailsSection>(services));
  scene->sections.push_back(std::make_unique<ItemDetailActionsView>(services));
  scene->sections.push_back(std::make_unique<BasicInformationSection>(services));
  auto tags = std::make_unique<TagsSection>(services);
  TagsSection& tagsSection = *tags;
  scene->sections.push_back(std::move(tags));
  scene->sections.push_back(std::make_unique<ReminderSection>(services));
  auto og = std::make_unique<OpenGraphSection>(services);
  OpenGraphSection& ogSection = *og;
  scene->sections.push_back(std::move(og));
  const auto displayed = scene->item->latestSuccessfulGeneration();
  const CaptureGeneration* generation = nullptr;
  for (const CaptureGeneration& candidate : scene->item->captures) {
    if (displayed && candidate.path == displayed->path) generation = &candidate;
  }
  viewModel.markRecentlyCaptured(item.id);
  for (const auto& section : scene->sections) {
    section->update(ItemDetailContext{.viewModel = viewModel,
                                      .item = *scene->item,
                                      .displayGeneration = generation,
                                      .isDisplayingLatest = true});
    scene->column.append(*section);
  }
  ogSection.toggle();
  tagsSection.toggleExistingTags();
  scene->column.set_margin(16);
  scene->scroller.set_child(scene->column);
  scene->scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scene->window.set_child(scene->scroller);
  scene->window.set_title(item.title);
  scene->window.set_default_size(width, 900);
  scene->window.present();
  Gtk::Window* window = &scene->window;
  Gtk::ScrolledWindow* scroller = &scene->scroller;
  auto* thumbnails = dynamic_cast<WidthThumbnailsSection*>(scene->sections[1].get());
  test::waitUntil([&] { return window->get_mapped() && !thumbnails->isLoading(); });
  detailSectionsScene() = std::move(scene);
  return {.window = window, .pagedScroller = scroller};
}


// ---- The site difference window ----

// The size of the site difference window in the tour's pictures.
constexpr int siteDiffWidth = 720;
constexpr int siteDiffHeight = 520;

// A site difference window of its own on a library made for it, so its state does not depend
// on the tour's library: the pages of the window's picture with known changes, and a way to keep
// its pass running.
struct SiteDiffScene {
  test::ViewModelLibrary library;
  std::unique_ptr<LibraryViewModel> viewModel;
  std::unique_ptr<SiteDiffWindowController> controller;
};

std::unique_ptr<SiteDiffScene>& siteDiffScene() {
  static std::unique_ptr<SiteDiffScene> scene;
  return scene;
}

// Waits until the window's pass has ended and the list has bound its rows.
void settleSiteDiff(SiteDiffView& view) {
  test::waitUntil([&] { return view.didRun() && !view.isComputing(); });
  test::waitUntil([&] {
    const auto& rows = view.rowViews();
    return view.entries().empty() ||
           std::any_of(rows.begin(), rows.end(), [](SiteDiffRowView* row) { return row->entry(); });
  });
}

// A secondary window, once shown, at the size of its pictures; null for none.
Gtk::Window* shownAtSize(Gtk::Window* window, int width, int height) {
  if (!window) return nullptr;
  // A size set before the window has its first allocation is lost to the size it opens at.
  test::waitUntil([&] { return window->get_mapped() && window->get_width() > 0; });
  window->set_default_size(width, height);
  test::waitUntil([&] { return window->get_width() == width && window->get_height() == height; });
  return window;
}

Gtk::Window* sizedSiteDiffWindow(SiteDiffWindowController& controller) {
  return shownAtSize(controller.window(), siteDiffWidth, siteDiffHeight);
}

// The site difference window of the site of the tour library's first site card, opened by the
// card's "差分" as the user opens it.
TourState::Shot siteDiffListed(KavennaApp& app) {
  siteDiffScene().reset();
  ContentView* content = startingContent(app);
  if (!content) return {};
  SiteOverviewPane& overview = content->gridPane().siteOverview();
  app.viewModel().selectSitesOverview();
  gridSizedMainWindow(app);
  test::waitUntil([&] { return !overview.isFilling() && !overview.cards().empty(); });
  test::waitUntil([&] {
    const auto& cards = overview.cards();
    return std::any_of(cards.begin(), cards.end(), [](SiteCardView* card) { return card->entry(); });
  });
  for (SiteCardView* card : overview.cards()) {
    if (!card->entry()) continue;
    g_signal_emit_by_name(card->differencesButton().gobj(), "clicked");
    break;
  }
  SiteDiffWindowController& controller = app.siteDiffWindowController();
  if (!controller.view()) return {};
  settleSiteDiff(*controller.view());
  return {.window = sizedSiteDiffWindow(controller)};
}

// The window of a site of which the library has no page.
TourState::Shot siteDiffEmpty(KavennaApp& app) {
  siteDiffScene().reset();
  SiteDiffWindowController& controller = app.siteDiffWindowController();
  controller.open("no-pages.example");
  if (!controller.view()) return {};
  settleSiteDiff(*controller.view());
  return {.window = sizedSiteDiffWindow(controller)};
}

// A window of its own on pages with known changes: A (30 %, red) and B (10 %, orange), and a
// page whose image files are gone. With `busy`, every page waits until the window goes, so the
// window shows its progress line.
TourState::Shot siteDiffScenePicture(KavennaApp& app, bool busy) {
  app.siteDiffWindowController().closeWindow();
  static bool cleanupConnected = false;
  if (!cleanupConnected) {
    cleanupConnected = true;
    app.signal_shutdown().connect([] { siteDiffScene().reset(); });
  }
  siteDiffScene().reset();
  auto scene = std::make_unique<SiteDiffScene>();
  test::ViewModelLibrary& library = scene->library;
  library.now = test::FixtureLibrary::wholeSecondsNow();
  test::SiteDifferenceLibrary::fill(library);
  using test::SiteDifferenceLibrary::pageCapture;
  using test::SiteDifferenceLibrary::pagePNG;
  library.store().ingest("https://a.example/archive",
                         pageCapture(library.now - std::chrono::days(3), "Archive", pagePNG(32, 32)));
  const ItemMetadata gone = library.store().ingest(
      "https://a.example/archive", pageCapture(library.now, "Archive", pagePNG(32, 32)));
  for (const CaptureGeneration& generation : gone.captures) {
    std::filesystem::remove(library.store().imageURL(gone.id, *generation.path));
  }
  scene->viewModel = library.open();
  SiteDiffComputation::Measure waitForStop = [](const SiteDiffPair&, std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return SiteDiffMeasurement::failed(SiteDiffFailedPage::Reason::unreadableImage);
  };
  scene->controller = std::make_unique<SiteDiffWindowController>(SiteDiffWindowController::Services{
      .viewModel = *scene->viewModel,
      .openComparison = [](const std::string&) {},
      .measure = busy ? waitForStop : SiteDiffComputation::Measure()});
  SiteDiffWindowController& controller = *scene->controller;
  controller.open("a.example");
  SiteDiffView* view = controller.view();
  if (!view) return {};
  if (busy) {
    test::waitUntil([&] { return view->isComputing(); });
  } else {
    settleSiteDiff(*view);
  }
  Gtk::Window* window = sizedSiteDiffWindow(controller);
  siteDiffScene() = std::move(scene);
  return {.window = window};
}

// ---- The body-text window ----

// The size the window opens at on a 1,440 × 875 work area.
constexpr int bodyTextWidth = 605;
constexpr int bodyTextHeight = 613;

// The text of a captured news page as the capture extracts it: paragraphs of Japanese with
// English words and digits among them, a line longer than the window is wide.
constexpr const char* tourBodyText =
    "市立図書館のお知らせ\n"
    "\n"
    "2024年5月1日 更新\n"
    "\n"
    "図書館は 5 月 3 日から 5 月 6 日まで休館します。休館中は返却ポストをご利用ください。"
    "予約した資料の受け取り期限は 5 月 13 日まで延長します。\n"
    "\n"
    "Opening hours change on 2024-05-07: weekdays 9:30–20:00, weekends 10:00–18:00. "
    "The reading room on the second floor stays closed for renovation until June.\n"
    "\n"
    "子ども向けのおはなし会は毎週土曜日の午後 2 時から、2 階のおはなしの部屋で開きます。\n"
    "\n"
    "お問い合わせ: 中央図書館 カウンター（電話 000-0000-0000）\n";

Gtk::Window* sizedBodyTextWindow(BodyTextWindowController& controller) {
  Gtk::Window* window = controller.window();
  BodyTextView* view = controller.view();
  if (!window || !view) return nullptr;
  test::waitUntil([&] {
    return view->characterCount() && (!view->textView() || view->textView()->isFilled());
  });
  return shownAtSize(window, bodyTextWidth, bodyTextHeight);
}

// The window on a page's extracted text, as the item detail's "全文を表示…" opens it.
TourState::Shot bodyTextShown(KavennaApp& app) {
  BodyTextWindowController& controller = app.bodyTextWindowController();
  controller.open("市立図書館のお知らせ | Example City Library", std::string(tourBodyText));
  return {.window = sizedBodyTextWindow(controller)};
}

// The window of a page from which no text was extracted.
TourState::Shot bodyTextMissing(KavennaApp& app) {
  BodyTextWindowController& controller = app.bodyTextWindowController();
  controller.open("Image-only page", std::nullopt);
  return {.window = sizedBodyTextWindow(controller)};
}

}  // namespace

const std::vector<TourState>& TourState::all() {
  static const std::vector<TourState> states = {
      {"main", mainWindow},
      {"main-tag-filter", tagFilter},
      {"main-search", search},
      {"main-sites", sites},
      {"main-sites-keyboard", keyboardSelectedSite},
      {"main-tag-rename", tagRename},
      {"main-grid", grid},
      {"main-grid-selected", selectedCard},
      {"main-grid-failed", failedCards},
      {"main-grid-selection-mode", selectionMode},
      {"main-capture-notice", captureNoticeBanner},
      {"main-wide-grid", [](KavennaApp& app) { return sizedGrid(app, wideWindow); }},
      {"main-wide-failed-selection",
       [](KavennaApp& app) { return failedSelection(app, wideWindow); }},
      {"main-narrow-grid", [](KavennaApp& app) { return sizedGrid(app, narrowWindow); }},
      {"main-narrow-failed-selection",
       [](KavennaApp& app) { return failedSelection(app, narrowWindow); }},
      {"main-drop-overlay", dropOverlay},
      {"main-empty-filtered", filteredEmpty},
      {"main-local-page-question", localPageQuestion},
      {"main-delete-confirmation", deleteConfirmation},
      {"main-grid-overflow", [](KavennaApp& app) { return sideLibrary(app, 301); }},
      {"main-empty-library", [](KavennaApp& app) { return sideLibrary(app, 0); }},
      {"main-loading", [](KavennaApp& app) { return sideLibrary(app, 12, true); }},
      {"main-reminders-due", dueReminders},
      {"item-detail-wide", [](KavennaApp& app) { return itemDetail(app, 1600); }},
      {"item-detail", [](KavennaApp& app) { return itemDetail(app, gridWindowWidth); }},
      {"item-detail-medium", [](KavennaApp& app) { return itemDetail(app, 1200); }},
      {"item-detail-narrow", [](KavennaApp& app) { return itemDetail(app, 960); }},
      {"item-detail-recorded",
       [](KavennaApp& app) { return itemDetail(app, gridWindowWidth, true); }},
      {"item-detail-generation-delete", itemDetailGenerationDelete},
      {"item-detail-note-editor", itemDetailNoteEditor},
      {"item-detail-long-note", itemDetailLongNote},
      {"unsaved-note-quit-question", unsavedNoteQuitQuestion},
      {"compare-onion-skin", [](KavennaApp& app) { return compareWindow(app, CompareMode::onionSkin); }},
      {"compare-swipe", [](KavennaApp& app) { return compareWindow(app, CompareMode::swipe); }},
      {"compare-side-by-side",
       [](KavennaApp& app) { return compareWindow(app, CompareMode::sideBySide); }},
      {"compare-difference",
       [](KavennaApp& app) { return compareWindow(app, CompareMode::difference); }},
      {"compare-missing-image", compareMissingImage},
      {"settings-general",
       [](KavennaApp& app) { return settingsTab(app, SettingsView::Tab::general); }},
      {"settings-capture",
       [](KavennaApp& app) { return settingsTab(app, SettingsView::Tab::capture); }},
      {"settings-advanced",
       [](KavennaApp& app) { return settingsTab(app, SettingsView::Tab::advanced); }},
      {"settings-data", [](KavennaApp& app) { return settingsTab(app, SettingsView::Tab::data); }},
      {"startup-lock-other-machine",
       [](KavennaApp& app) { return startupAlert(app, StartupAlertKind::lockOtherMachine); }},
      {"startup-second-instance",
       [](KavennaApp& app) { return startupAlert(app, StartupAlertKind::secondInstance); }},
      {"startup-second-instance-this-library",
       [](KavennaApp& app) {
         return startupAlert(app, StartupAlertKind::secondInstanceOnThisLibrary);
       }},
      {"startup-library-folder",
       [](KavennaApp& app) { return startupAlert(app, StartupAlertKind::libraryFolder); }},
      {"startup-library-folder-missing",
       [](KavennaApp& app) { return startupAlert(app, StartupAlertKind::missingDefaultFolder); }},
      {"main-library-folder-missing", missingLibraryFolderPage},
      {"browse-strip-all",
       [](KavennaApp& app) {
         return browseStripState(app, AppSettings::CaptureWidthMode::all, false);
       }},
      {"browse-strip-pc",
       [](KavennaApp& app) {
         return browseStripState(app, AppSettings::CaptureWidthMode::pc, false);
       }},
      {"browse-strip-busy",
       [](KavennaApp& app) {
         return browseStripState(app, AppSettings::CaptureWidthMode::all, true);
       }},
      {"browse-window",
       [](KavennaApp& app) { return browseWindowState(app, BrowseShot{}); }},
      {"browse-window-narrow",
       [](KavennaApp& app) {
         return browseWindowState(app, BrowseShot{.mode = AppSettings::CaptureWidthMode::pcSp,
                                                  .width = 900,
                                                  .height = 800,
                                                  .openedForAnotherPage = true});
       }},
      {"browse-window-adjusting",
       [](KavennaApp& app) {
         return browseWindowState(app, BrowseShot{.adjusting = ResponsiveWidth::sp});
       }},
      {"browse-window-adjusting-narrow",
       [](KavennaApp& app) {
         return browseWindowState(app, BrowseShot{.width = 700,
                                                  .height = 800,
                                                  .adjusting = ResponsiveWidth::pc});
       }},
      {"browse-window-confirm",
       [](KavennaApp& app) {
         return browseWindowState(
             app, BrowseShot{.width = 1400, .openedForAnotherPage = true, .confirmCapture = true});
       }},
      {"browse-window-confirm-waiting",
       [](KavennaApp& app) {
         return browseWindowState(app, BrowseShot{.width = 1400,
                                                  .openedForAnotherPage = true,
                                                  .confirmCapture = true,
                                                  .originWaits = true});
       }},
      // A window whose bar fits one row; then the same with a status message far longer than
      // the row, and with PC only: the controls stay where the first picture has them.
      {"browse-window-wide",
       [](KavennaApp& app) {
         return browseWindowState(app, BrowseShot{.mode = AppSettings::CaptureWidthMode::pcSp,
                                                  .width = 1500,
                                                  .height = 800});
       }},
      {"browse-window-wide-long-message",
       [](KavennaApp& app) {
         return browseWindowState(
             app, BrowseShot{.mode = AppSettings::CaptureWidthMode::pcSp,
                             .width = 1500,
                             .height = 800,
                             .message = "無限スクロールとしてここで止めました。非常に長いページは設定の高さ上限までを取り込みます。表示を確認して取り込みを試してください。"});
       }},
      {"browse-window-wide-pc-only",
       [](KavennaApp& app) {
         return browseWindowState(
             app, BrowseShot{.mode = AppSettings::CaptureWidthMode::pc,
                             .width = 1500,
                             .height = 800,
                             .message = "無限スクロールとしてここで止めました。非常に長いページは設定の高さ上限までを取り込みます。表示を確認して取り込みを試してください。"});
       }},
      {"browse-window-failed-pane", browseFailedPaneState},
      {"browse-window-failed-link", browseFailedLinkState},
      {"browse-window-page-out-of-memory", browsePageOutOfMemoryState},
      {"browse-window-failed-after-page", browseFailedAfterPageState},
      {"browse-window-network-ended", browseNetworkEndedState},
      {"browse-login", browseLogin},
      {"browse-window-capturing", browseCapturing},
      {"browse-window-capture-cancelled", browseCaptureCancelled},
      {"main-after-capture", mainAfterCapture},
      {"detail-sections-wide", [](KavennaApp& app) { return detailSections(app, 900); }},
      {"detail-sections", [](KavennaApp& app) { return detailSections(app, 520); }},
      {"detail-sections-narrow", [](KavennaApp& app) { return detailSections(app, 300); }},
      // A stored reminder rule that cannot be read: the section says it never reminds.
      {"detail-sections-invalid-reminder",
       [](KavennaApp& app) { return detailSections(app, 520, "61 25 * * 9"); }},
      {"popout-viewer", [](KavennaApp& app) { return popOutViewer(app, 2, false); }},
      {"popout-viewer-all-widths", [](KavennaApp& app) { return popOutViewer(app, 3, false); }},
      {"popout-viewer-outlines", [](KavennaApp& app) { return popOutViewer(app, 2, true); }},
      // The smartphone width leaves the window narrow: the bar's compact layout.
      {"popout-viewer-narrow", [](KavennaApp& app) { return popOutViewer(app, 0, false); }},
      {"recording-idle", recordingIdle},
      {"recording-previewing", recordingPreviewing},
      {"recording-recording", recordingRecording},
      {"recording-page-out-of-memory", recordingPageOutOfMemory},
      {"site-diff", siteDiffListed},
      {"site-diff-empty", siteDiffEmpty},
      {"site-diff-busy", [](KavennaApp& app) { return siteDiffScenePicture(app, true); }},
      {"site-diff-failed-pages", [](KavennaApp& app) { return siteDiffScenePicture(app, false); }},
      {"body-text", bodyTextShown},
      {"body-text-missing", bodyTextMissing},
  };
  static const std::vector<TourState> withSheets = [] {
    std::vector<TourState> joined = states;
    for (TourState& state : scheduleTourStates()) joined.push_back(std::move(state));
    for (TourState& state : socialCardTourStates()) joined.push_back(std::move(state));
    for (TourState& state : exportTourStates()) joined.push_back(std::move(state));
    return joined;
  }();
  return withSheets;
}

}  // namespace kvn::tour
