#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

const ItemTag manualA{"A", TagOrigin::manual};
const ItemTag autoA{"A", TagOrigin::autoRule};
const ItemTag manualB{"B", TagOrigin::manual};
const ItemTag autoB{"B", TagOrigin::autoRule};
const ItemTag otherC{"C", TagOrigin("legacy-rule")};

void waitForTagEdits(LibraryViewModel& model) {
  ASSERT_TRUE(test::waitUntil([&] { return !model.isEditingTags() && !model.isReloading(); },
                              std::chrono::seconds(10)));
}

// Renaming A to B on items with every mix of the two names: the stored tags afterwards.
TEST(LibraryTagOperations, RenameMergesIntoOneTagAtTheEnd) {
  struct Case {
    const char* name;
    std::vector<ItemTag> tags;
    std::vector<ItemTag> expected;
  };
  const Case cases[] = {
      {"auto A and manual B become one manual B", {autoA, otherC, manualB}, {otherC, manualB}},
      {"auto A alone keeps its origin", {autoA, otherC}, {otherC, autoB}},
      {"manual A alone", {manualA}, {manualB}},
      {"auto A and auto B stay auto", {autoB, autoA}, {autoB}},
      {"two A tags", {otherC, autoA, manualA}, {otherC, manualB}},
      {"an unknown origin comes first", {ItemTag{"A", TagOrigin("x")}, autoB},
       {ItemTag{"B", TagOrigin("x")}}},
  };
  test::ViewModelLibrary library;
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    ids.push_back(library.add({.url = "https://example.com/" + std::to_string(ids.size()),
                               .tags = c.tags})
                      .id);
  }
  const ItemMetadata untouched = library.add({.url = "https://other.example/", .tags = {autoB}});
  const std::string untouchedBefore = test::fileText(library.store().metadataURL(untouched.id));
  auto model = library.open();
  model->renameTag("A", "  B\n");
  waitForTagEdits(*model);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(library.store().loadItem(ids[i]).tags, cases[i].expected);
  }
  EXPECT_EQ(test::fileText(library.store().metadataURL(untouched.id)), untouchedBefore);
  EXPECT_EQ(model->warningMessage(),
            KVNLocalization::text("タグ「%@」を「%@」へ変更しました（%lld 件）。",
                                  {"A", "B", static_cast<std::int64_t>(std::size(cases))}));
  EXPECT_EQ(model->errorMessage(), std::nullopt);
  // The reload that follows shows the merged tags.
  EXPECT_EQ(model->tagsInLibrary()->front().name, "B");
}

TEST(LibraryTagOperations, RenameToTheSameNameOrToBlanksDoesNothing) {
  test::ViewModelLibrary library;
  library.add({.url = "https://example.com/", .tags = {manualA}});
  auto model = library.open();
  for (const char* to : {" A ", "\n\t", ""}) {
    model->renameTag("A", to);
    EXPECT_FALSE(model->isEditingTags()) << to;
  }
  test::drainMainContext();
  EXPECT_EQ(model->warningMessage(), std::nullopt);
}

TEST(LibraryTagOperations, RenameFollowsTheTagFilterAndReportsZeroWhenNoItemHasTheTag) {
  test::ViewModelLibrary library;
  library.add({.url = "https://example.com/", .tags = {manualA}});
  auto model = library.open();
  model->toggleTag("A");
  model->renameTag("A", "Z");
  waitForTagEdits(*model);
  EXPECT_EQ(model->selectedTags(), std::set<std::string>{"Z"});
  EXPECT_EQ(model->displayedItems()->size(), 1u);

  const LibraryItemList before = model->items();
  model->renameTag("missing", "other");
  waitForTagEdits(*model);
  EXPECT_EQ(model->warningMessage(),
            KVNLocalization::text("タグ「%@」を「%@」へ変更しました（%lld 件）。",
                                  {"missing", "other", 0}));
  // The library was read again.
  EXPECT_NE(model->items(), before);
}

TEST(LibraryTagOperations, RemoveEverywhereTakesEveryOriginAndCountsFailures) {
  test::ViewModelLibrary library;
  const ItemMetadata both = library.add({.url = "https://example.com/1",
                                         .tags = {autoA, manualB, manualA}});
  const ItemMetadata gone = library.add({.url = "https://example.com/2", .tags = {manualA}});
  library.add({.url = "https://example.com/3", .tags = {manualB}});
  auto model = library.open();
  model->toggleTag("A");
  // The second item's record is removed behind the window's back: its edit fails, the others
  // go on.
  std::filesystem::remove(library.store().metadataURL(gone.id));

  model->removeTagEverywhere("A");
  waitForTagEdits(*model);
  EXPECT_EQ(library.store().loadItem(both.id).tags, std::vector<ItemTag>{manualB});
  EXPECT_EQ(model->errorMessage(),
            KVNLocalization::text("タグの削除: %lld 件の保存に失敗しました。", {1}));
  EXPECT_EQ(model->warningMessage(),
            KVNLocalization::text("タグ「%@」を %lld 件のアイテムから削除しました。", {"A", 1}));
  EXPECT_TRUE(model->selectedTags().empty());
}

TEST(LibraryTagOperations, EditsRunOneAfterAnotherOffTheMainLoop) {
  test::ViewModelLibrary library;
  const ItemMetadata item = library.add({.url = "https://example.com/", .tags = {manualA}});
  auto model = library.open();
  model->renameTag("A", "B");
  model->renameTag("B", "C");
  // The second rename looked for candidates in the items loaded before the first ran, where no
  // item had B: only the first changes the library.
  EXPECT_TRUE(model->isEditingTags());
  waitForTagEdits(*model);
  EXPECT_EQ(library.store().loadItem(item.id).tags, std::vector<ItemTag>{manualB});
  EXPECT_EQ(model->warningMessage(),
            KVNLocalization::text("タグ「%@」を「%@」へ変更しました（%lld 件）。", {"B", "C", 0}));
}

}  // namespace
}  // namespace kvn
