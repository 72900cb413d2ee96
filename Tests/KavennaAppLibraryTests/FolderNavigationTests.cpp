#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/FolderNavigationHistory.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

using State = FolderNavigationState;

TEST(FolderNavigationHistory, RecordsOnlyRealTransitionsAndKeepsTheLastThirty) {
  FolderNavigationHistory history;
  const State recent{};
  EXPECT_FALSE(history.recordTransition(recent, State{}));
  EXPECT_TRUE(history.states.empty());

  // 31 effective steps, each leaving a scope with a tag of its own number.
  for (int step = 0; step < 31; ++step) {
    const State from{.selectedFolder = SmartFolder::all, .selectedTags = {fmt::format("{}", step)}};
    EXPECT_TRUE(history.recordTransition(from, recent));
  }
  ASSERT_EQ(history.states.size(), FolderNavigationHistory::maximumEntries);
  EXPECT_EQ(history.states.front().selectedTags, std::set<std::string>{"1"});
  EXPECT_EQ(history.states.back().selectedTags, std::set<std::string>{"30"});
}

// The target scope of every navigation step from one starting scope: site overview off, no
// site, tags {A}, folder recent is never reachable together with tags, so each case sets up its
// own start through navigate().
TEST(FolderNavigation, EachStepGoesToItsTargetScope) {
  struct Case {
    const char* name;
    State start;
    std::function<void(LibraryViewModel&)> step;
    State target;
  };
  const State siteShown{.selectedFolder = SmartFolder::all, .selectedDomain = "a.example"};
  const State tagA{.selectedFolder = SmartFolder::all, .selectedTags = {"A"}};
  const State tagsAB{.selectedFolder = SmartFolder::all, .selectedTags = {"A", "B"}};
  const State untagged{.selectedFolder = SmartFolder::all, .untaggedOnly = true};
  const State stale{.selectedFolder = SmartFolder::stale};
  const Case cases[] = {
      {"sites overview keeps the folder", stale, [](auto& m) { m.selectSitesOverview(); },
       {.selectedFolder = SmartFolder::stale, .isViewingSites = true}},
      {"toggling a tag on in recent shows all", State{}, [](auto& m) { m.toggleTag("A"); }, tagA},
      {"toggling the last tag off stays in all", tagA, [](auto& m) { m.toggleTag("A"); },
       {.selectedFolder = SmartFolder::all}},
      {"toggling a tag leaves a site", siteShown, [](auto& m) { m.toggleTag("B"); },
       {.selectedFolder = SmartFolder::all, .selectedTags = {"B"}}},
      {"only tag A when only A is selected clears the filter", tagA,
       [](auto& m) { m.selectOnlyTag("A"); }, {.selectedFolder = SmartFolder::all}},
      {"only tag A when A and B are selected narrows to A", tagsAB,
       [](auto& m) { m.selectOnlyTag("A"); }, tagA},
      {"only tag A from the untagged filter", untagged, [](auto& m) { m.selectOnlyTag("A"); },
       tagA},
      {"untagged on from stale", stale, [](auto& m) { m.toggleUntaggedFilter(); }, untagged},
      {"untagged off keeps the folder", untagged, [](auto& m) { m.toggleUntaggedFilter(); },
       {.selectedFolder = SmartFolder::all}},
      {"clearing the tag filter keeps the site", siteShown,
       [](auto& m) { m.clearTagFilter(); }, siteShown},
      {"clearing the tag filter keeps the folder", tagA, [](auto& m) { m.clearTagFilter(); },
       {.selectedFolder = SmartFolder::all}},
      {"a smart folder row", tagA, [](auto& m) { m.selectSmartFolder(SmartFolder::failed); },
       {.selectedFolder = SmartFolder::failed}},
      {"opening a site", stale, [](auto& m) { m.openSite("a.example"); }, siteShown},
      {"the all-folder action", tagsAB, [](auto& m) { m.showAllItems(); },
       {.selectedFolder = SmartFolder::all}},
      {"the capture-waiting list", siteShown, [](auto& m) { m.showCaptureWaiting(); },
       {.selectedFolder = SmartFolder::captureWaiting}},
  };
  test::ViewModelLibrary library;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = library.open();
    model->navigate(c.start);
    c.step(*model);
    EXPECT_EQ(model->currentFolderNavigationState(), c.target);
    EXPECT_EQ(model->isInSiteContext(), c.target.isViewingSites || c.target.selectedDomain);
  }
}

TEST(FolderNavigation, BackWalksTheHistoryDownWithoutRecording) {
  test::ViewModelLibrary library;
  auto model = library.open();
  const State start = model->currentFolderNavigationState();
  model->navigateBack();
  EXPECT_EQ(model->currentFolderNavigationState(), start);

  model->selectSmartFolder(SmartFolder::all);
  model->toggleTag("A");
  ASSERT_EQ(model->folderNavigationHistory().states.size(), 2u);
  model->navigateBack();
  EXPECT_EQ(model->currentFolderNavigationState(), State{.selectedFolder = SmartFolder::all});
  model->navigateBack();
  EXPECT_EQ(model->currentFolderNavigationState(), start);
  EXPECT_TRUE(model->folderNavigationHistory().states.empty());
}

TEST(FolderNavigation, TheScopeShownAlreadyRecordsNothingAndKeepsTheSelection) {
  test::ViewModelLibrary library;
  const ItemMetadata item = library.add({.url = "https://a.example/"});
  auto model = library.open();
  model->setIsSelecting(true);
  model->setSelectedItemIDs({item.id});
  model->setSelectedItemID(item.id);
  model->selectSmartFolder(SmartFolder::recent);
  EXPECT_TRUE(model->folderNavigationHistory().states.empty());
  EXPECT_TRUE(model->isSelecting());
  EXPECT_EQ(model->selectedItemIDs(), std::set<std::string>{item.id});
  EXPECT_EQ(model->selectedItemID(), item.id);
}

TEST(FolderNavigation, AScopeChangeEndsSelectionModeAndKeepsOnlyADisplayedSelection) {
  test::ViewModelLibrary library;
  const ItemMetadata tagged = library.add(
      {.url = "https://a.example/", .tags = {{"A", TagOrigin::manual}}});
  const ItemMetadata plain = library.add({.url = "https://b.example/"});
  auto model = library.open();
  model->setIsSelecting(true);
  model->setSelectedItemIDs({tagged.id, plain.id});
  model->setSelectedItemID(tagged.id);

  model->toggleTag("A");
  EXPECT_FALSE(model->isSelecting());
  EXPECT_TRUE(model->selectedItemIDs().empty());
  EXPECT_EQ(model->selectedItemID(), tagged.id);

  model->setSelectedItemID(tagged.id);
  model->toggleUntaggedFilter();
  EXPECT_EQ(model->selectedItemID(), std::nullopt);

  model->setSelectedItemID(plain.id);
  model->selectSitesOverview();
  EXPECT_EQ(model->selectedItemID(), std::nullopt);
}

TEST(FolderNavigation, CaptureWaitingSelectsTheLongestWaitingAndDismissalMovesToTheNext) {
  test::ViewModelLibrary library;
  const ItemMetadata later = library.add(
      {.url = "https://later.example/", .captureWaitingAt = test::dateAt(1'699'000'000)});
  const ItemMetadata earlier = library.add(
      {.url = "https://earlier.example/", .captureWaitingAt = test::dateAt(1'698'000'000)});
  library.add({.url = "https://not-waiting.example/"});
  auto model = library.open();
  model->setSearchText("later");
  model->showCaptureWaiting();
  EXPECT_EQ(model->searchText(), "");
  EXPECT_EQ(model->selectedItemID(), earlier.id);

  model->dismissSelectedCaptureWaiting();
  EXPECT_FALSE(library.store().loadItem(earlier.id).captureWaitingAt.has_value());
  EXPECT_EQ(model->selectedItemID(), later.id);
  EXPECT_EQ(model->captureWaitingItems()->size(), 1u);

  // An item that is not waiting is no failure: nothing is saved and nothing is shown.
  model->setSelectedItemID(earlier.id);
  const std::string before = test::fileText(library.store().metadataURL(earlier.id));
  model->dismissSelectedCaptureWaiting();
  EXPECT_EQ(test::fileText(library.store().metadataURL(earlier.id)), before);
  EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST(FolderNavigation, DismissalThatCannotReadTheItemReportsAndChangesNothing) {
  test::ViewModelLibrary library;
  const ItemMetadata waiting = library.add(
      {.url = "https://w.example/", .captureWaitingAt = test::dateAt(1'698'000'000)});
  auto model = library.open();
  model->showCaptureWaiting();
  std::filesystem::remove(library.store().metadataURL(waiting.id));
  const LibraryItemList before = model->items();
  model->dismissSelectedCaptureWaiting();
  ASSERT_TRUE(model->errorMessage());
  EXPECT_TRUE(model->errorMessage()->starts_with(
      KVNLocalization::text("撮影待ちから外せませんでした: %@", {""})));
  EXPECT_EQ(model->items(), before);
  EXPECT_EQ(model->selectedItemID(), waiting.id);
}

}  // namespace
}  // namespace kvn
