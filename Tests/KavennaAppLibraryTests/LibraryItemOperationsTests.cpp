/*
 * Exercises LibraryViewModel's commands against a library on disk: deletion by way of the Trash,
 * edits of generations and tags, selection, and quick look. A typical test fills a
 * test::ViewModelLibrary, opens a model on it, issues commands and calls waitForEdits before it
 * compares the stored files with the model's loaded items and messages. Deletions that reach a
 * Trash come in pairs: a LibraryItemDeletion test starts a process through runWithLocalTrash, and
 * the LibraryItemDeletionChild test of the same name does the work there. The two sides are joined
 * by the test's name, passed as a string, and by XDG_DATA_HOME, from which trashFolder finds the
 * Trash to inspect.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Library/PermanentDeleteConfirmation.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/UnflushedFileManager.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;

// Reads the record back from disk rather than from the model, so a change that reached only the
// loaded copy does not count as saved.
JSON storedRecord(const test::ViewModelLibrary& library, const std::string& id) {
  return JSON::parse(test::fileText(library.store().metadataURL(id)));
}

// Runs the child test in a process whose home and data folder are a fresh temporary folder, so
// that the freedesktop Trash it uses lies there ("<data>/Trash").
void runWithLocalTrash(const std::string& childTest) {
  // Has to outlive the run below, because the child's HOME and data folder lie inside it.
  test::TemporaryDirectory home;
  const auto result = test::FreshProcess::run(
      childTest, {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}});
  // The child's output is attached because its failed expectations are otherwise invisible here:
  // this process sees only that the run did not pass.
  EXPECT_TRUE(result.passed) << result.output;
}

// XDG_DATA_HOME must be set, since a path cannot be built from the null that getenv returns for a
// missing variable. The child tests therefore call this only after their isChild check.
fs::path trashFolder() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

// ---- Deleting items ----

TEST(LibraryItemDeletion, ASelectionOfThreeGoesToTheTrash) {
  // The string has to match the suite and name of the child test exactly; renaming one without the
  // other breaks the pair.
  runWithLocalTrash("LibraryItemDeletionChild.ASelectionOfThreeGoesToTheTrash");
}

TEST(LibraryItemDeletionChild, ASelectionOfThreeGoesToTheTrash) {
  // In an ordinary run of the whole suite this test skips itself, and its work is done when the
  // parent test starts it.
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs in a process with its own Trash";
  test::ViewModelLibrary library;
  std::vector<std::string> ids;
  for (const char* url :
       {"https://a.example/", "https://b.example/", "https://c.example/", "https://d.example/"}) {
    // Four items are added but only the first three are chosen; the fourth shows that a deletion
    // leaves its neighbours alone.
    ids.push_back(library.add({.url = url}).id);
  }
  auto model = library.open();
  model->toggleSelectionMode();
  for (std::size_t i = 0; i < 3; ++i) model->toggleItemSelection(ids[i]);
  // The selected item is one of those about to be deleted, so that the check further down can show
  // it being deselected.
  model->setSelectedItemID(ids[1]);

  model->requestDeleteSelection();
  const std::vector<std::string> chosen(ids.begin(), ids.begin() + 3);
  std::vector<std::string> expected = chosen;
  // The proposal is expected in ascending order of id, whatever the order in which the items were
  // added or toggled.
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(model->pendingDeleteItemIDs(), expected);
  model->confirmPendingDelete();
  // The pending list is cleared by the confirmation itself, before the edit has been waited for,
  // so the question is closed while the items are still moving.
  EXPECT_EQ(model->pendingDeleteItemIDs(), std::nullopt);
  test::ViewModelLibrary::waitForEdits(*model);

  for (const std::string& id : chosen) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(fs::exists(library.store().itemsURL() / id));
    // A freedesktop Trash keeps each entry in two places: the content under files and a .trashinfo
    // record of the same name under info. Both have to be there for the item to be restorable.
    EXPECT_TRUE(fs::exists(trashFolder() / "files" / id / "metadata.json"));
    EXPECT_TRUE(fs::exists(trashFolder() / "info" / (id + ".trashinfo")));
  }
  EXPECT_TRUE(fs::exists(library.store().metadataURL(ids[3])));
  ASSERT_EQ(model->items()->size(), 1u);
  EXPECT_EQ(model->items()->front()->id, ids[3]);
  EXPECT_EQ(model->selectedItemID(), std::nullopt);
  EXPECT_TRUE(model->selectedItemIDs().empty());
  // Deleting empties the choice but does not leave selection mode.
  EXPECT_TRUE(model->isSelecting());
  EXPECT_EQ(model->errorMessage(), std::nullopt);
  EXPECT_EQ(model->warningMessage(), std::nullopt);
  // The Trash took all three, so the second question, about deleting for good, must not come up.
  EXPECT_EQ(model->pendingPermanentDeleteItemIDs(), std::nullopt);
}

TEST(LibraryItemDeletion, WhereTheTrashRefusesTheUserIsAskedAgain) {
  runWithLocalTrash("LibraryItemDeletionChild.WhereTheTrashRefusesTheUserIsAskedAgain");
}

// The Trash cannot be made (a file stands where its folder would be): nothing is removed until
// the user answers the second question, and only confirming removes the items for good.
TEST(LibraryItemDeletionChild, WhereTheTrashRefusesTheUserIsAskedAgain) {
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs in a process with its own Trash";
  fs::create_directories(trashFolder().parent_path());
  // A regular file at this path keeps a folder of the same name from being created. Only the
  // parent folder is made beforehand.
  test::writeText(trashFolder(), "not a folder");

  // One way through the two questions, with the messages expected at its end. In the selection
  // cases the error and the notice can stand side by side, because a refused id and a permanent
  // deletion are reported separately.
  struct Case {
    const char* name;
    // Deletes through the selection (the two items and an id the store refuses outright)
    // rather than one item through deleteItem.
    bool selection;
    bool confirms;
    std::optional<std::string> error;
    std::optional<std::string> notice;
  };
  // The count of 1 comes from the id "../outside" alone; the two real items are not failures, as
  // they wait for the second answer.
  const std::string oneFailed =
      KVNLocalization::text("%lld 件のアイテムを削除できませんでした。", {1});
  const Case cases[] = {
      {"selection, cancelled", true, false, oneFailed, std::nullopt},
      {"selection, confirmed", true, true, oneFailed,
       KVNLocalization::text(
           "%lld 件はゴミ箱を使えない環境のため完全に削除しました（ゴミ箱に入らず、元に戻せません）。",
           {2})},
      {"one item, cancelled", false, false, std::nullopt, std::nullopt},
      {"one item, confirmed", false, true, std::nullopt,
       KVNLocalization::text("ゴミ箱を使えない環境のため完全に削除しました（元に戻せません）。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    const std::string a = library.add({.url = "https://a.example/"}).id;
    const std::string b = library.add({.url = "https://b.example/"}).id;
    auto model = library.open();
    model->setSelectedItemID(a);

    std::vector<std::string> refused;
    if (c.selection) {
      model->toggleSelectionMode();
      model->setSelectedItemIDs({a, b});
      // The ids are set directly instead of through requestDeleteSelection, which proposes
      // displayed items only and would drop "../outside" before the store could refuse it.
      model->setPendingDeleteItemIDs(std::vector<std::string>{a, b, "../outside"});
      model->confirmPendingDelete();
      // "../outside" is missing here on purpose: it failed outright, so it is not offered for
      // permanent deletion.
      refused = {a, b};
    } else {
      model->deleteItem(a);
      refused = {a};
    }
    test::ViewModelLibrary::waitForEdits(*model);
    // Fatal on failure, because the rest of the round answers this question and would test nothing
    // if it had not been asked.
    ASSERT_EQ(model->pendingPermanentDeleteItemIDs(), refused);
    for (const std::string& id : refused) EXPECT_TRUE(fs::exists(library.store().metadataURL(id)));
    EXPECT_EQ(model->items()->size(), 2u);
    // The choice is already empty while the second question is open; the ids that the answer
    // applies to are held in the pending list instead.
    if (c.selection) EXPECT_TRUE(model->selectedItemIDs().empty());

    if (c.confirms) {
      model->confirmPendingPermanentDelete();
    } else {
      // Cancelling is nothing more than clearing the pending list; there is no separate command
      // for it here.
      model->setPendingPermanentDeleteItemIDs(std::nullopt);
    }
    EXPECT_EQ(model->pendingPermanentDeleteItemIDs(), std::nullopt);
    test::ViewModelLibrary::waitForEdits(*model);
    for (const std::string& id : refused) {
      // The folder exists exactly when the user did not confirm: a cancelled question must leave
      // it, a confirmed one must remove it.
      EXPECT_EQ(fs::exists(library.store().itemsURL() / id), !c.confirms) << id;
    }
    // With both items confirmed, 2 - 2 leaves 0 cards; with one item confirmed, 2 - 1 leaves 1;
    // after a cancellation both remain.
    EXPECT_EQ(model->items()->size(), c.confirms ? 2u - refused.size() : 2u);
    EXPECT_EQ(model->errorMessage(), c.error);
    EXPECT_EQ(model->warningMessage(), c.notice);
    // The condition groups as (confirms || selection), so only the cancelled deletion of a single
    // item still has item a selected at the end.
    EXPECT_EQ(model->selectedItemID(),
              c.confirms || c.selection ? std::nullopt : std::optional<std::string>(a));
    // Nothing reached a Trash anywhere.
    EXPECT_TRUE(fs::is_regular_file(trashFolder()));
  }
}

TEST(LibraryItemDeletion, AMoveWhoseFlushFailedIsReportedAsNotYetSafe) {
  runWithLocalTrash("LibraryItemDeletionChild.AMoveWhoseFlushFailedIsReportedAsNotYetSafe");
}

// The standard file manager, but the Trash's "files" folder cannot be flushed.
class UnflushableTrashFileManager : public FileManager {
 public:
  void synchronizeDirectory(const fs::path& folder) override {
    if (folder == trashFolder() / "files") {
      throw std::system_error(EIO, std::generic_category(), "fsync");
    }
    FileManager::synchronizeDirectory(folder);
  }
};

// The items went to the Trash, but the move could not be flushed: they have left the library,
// so their cards go, and the user is told they are in the Trash but not yet safe from a power
// cut, neither that they could not be deleted nor asked to delete them for good.
TEST(LibraryItemDeletionChild, AMoveWhoseFlushFailedIsReportedAsNotYetSafe) {
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs in a process with its own Trash";
  for (const bool selection : {false, true}) {
    SCOPED_TRACE(selection ? "a selection of two" : "one item");
    // Declared before the library and the model, hence destroyed after them, so the pointer stored
    // in viewModelFiles stays valid for as long as either lives.
    UnflushableTrashFileManager files;
    test::ViewModelLibrary library;
    library.viewModelFiles = &files;
    const std::string a = library.add({.url = "https://a.example/"}).id;
    const std::string b = library.add({.url = "https://b.example/"}).id;
    const std::string kept = library.add({.url = "https://c.example/"}).id;
    auto model = library.open();
    model->setSelectedItemID(a);

    std::vector<std::string> deleted = {a};
    if (selection) {
      deleted.push_back(b);
      model->toggleSelectionMode();
      model->setSelectedItemIDs({a, b});
      model->setPendingDeleteItemIDs(deleted);
      model->confirmPendingDelete();
    } else {
      model->deleteItem(a);
    }
    test::ViewModelLibrary::waitForEdits(*model);

    for (const std::string& id : deleted) {
      EXPECT_FALSE(fs::exists(library.store().itemsURL() / id)) << id;
      EXPECT_TRUE(fs::exists(trashFolder() / "files" / id / "metadata.json")) << id;
      // Both rounds run in one process and share its Trash, so the entries are cleared and the
      // second round starts without those of the first.
      fs::remove_all(trashFolder() / "files" / id);
      fs::remove(trashFolder() / "info" / (id + ".trashinfo"));
    }
    // The cards of the items in the Trash are gone after the reload.
    ASSERT_EQ(model->items()->size(), 3u - deleted.size());
    // The item added last is the survivor in both rounds: 3 - 1 leaves two cards with it at the
    // back, and 3 - 2 leaves it alone.
    EXPECT_EQ(model->items()->back()->id, kept);
    EXPECT_EQ(model->selectedItemID(), std::nullopt);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->pendingPermanentDeleteItemIDs(), std::nullopt);
    EXPECT_EQ(model->warningMessage(),
              KVNLocalization::text(
                  "%lld 件をゴミ箱に移動しましたが、ディスクへの書き込みを確定できませんでした。停電などで電源が切れると、元の場所に戻ることがあります。",
                  {static_cast<std::int64_t>(deleted.size())}));
  }
}

// Needs no Trash of its own, as it only builds the question's texts. One item has a title without
// a number, two have the count filled in, and the message and button label are the same for both.
TEST(LibraryItemDeletion, TheSecondQuestionCountsTheItems) {
  struct Case {
    std::size_t count;
    std::string title;
  };
  const Case cases[] = {
      {1, KVNLocalization::text("このアイテムを完全に削除しますか？")},
      {2, KVNLocalization::text("%lld 件のアイテムを完全に削除しますか？", {2})},
  };
  for (const Case& c : cases) {
    const PermanentDeleteConfirmation question = PermanentDeleteConfirmation::forItemCount(c.count);
    EXPECT_EQ(question.title, c.title);
    EXPECT_EQ(
        question.message,
        KVNLocalization::text("ゴミ箱に入れられませんでした。完全に削除すると元に戻せません。"));
    EXPECT_EQ(question.confirmLabel, KVNLocalization::text("完全に削除"));
  }
}

// What the delete command proposes: only displayed items, the chosen ones in selection mode.
TEST(LibraryItemDeletion, RequestProposesOnlyDisplayedItems) {
  test::ViewModelLibrary library;
  const std::string shown = library.add({.url = "https://shown.example/", .title = "Shown"}).id;
  const std::string hidden = library.add({.url = "https://hidden.example/", .title = "Hidden"}).id;
  auto model = library.open();
  model->selectSmartFolder(SmartFolder::all);
  // The search narrows the display to the item titled "Shown"; the other stays in the library, so
  // its id is real but out of scope.
  model->setSearchText("Shown");

  // The mode decides which source counts: chosen while selecting, selected otherwise. Each case
  // also fills the other source where it could mislead, so a proposal drawn from the wrong one
  // shows up.
  struct Case {
    const char* name;
    bool selecting;
    std::set<std::string> chosen;
    std::optional<std::string> selected;
    std::optional<std::vector<std::string>> proposed;
  };
  // In the first case {shown, hidden} is cut down to {shown}. In the second nothing chosen is
  // displayed, and the proposal stays empty rather than falling back to the selected item,
  // although that one is shown.
  const Case cases[] = {
      {"chosen in and out of scope",
       true,
       {shown, hidden},
       hidden,
       std::vector<std::string>{shown}},
      {"only chosen out of scope", true, {hidden}, shown, std::nullopt},
      {"selected item shown", false, {hidden}, shown, std::vector<std::string>{shown}},
      {"selected item hidden", false, {}, hidden, std::nullopt},
      {"nothing selected", false, {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the proposal of the previous case. Without this the {shown} left by the first case
    // would still be there for the second, which expects none.
    model->setPendingDeleteItemIDs(std::nullopt);
    model->setIsSelecting(c.selecting);
    model->setSelectedItemIDs(c.chosen);
    model->setSelectedItemID(c.selected);
    model->requestDeleteSelection();
    EXPECT_EQ(model->pendingDeleteItemIDs(), c.proposed);
  }
  // Confirming with nothing pending does nothing.
  model->setPendingDeleteItemIDs(std::nullopt);
  model->confirmPendingDelete();
  // Checked without waiting, so it shows that no edit was started at all, not that one has
  // finished.
  EXPECT_FALSE(model->isEditingLibrary());
}

// ---- Generations ----

// Each edit of a generation as metadata.json shows it afterwards: the generation named by its
// path changes, every other generation and key stays.
TEST(LibraryGenerationEdits, LockLabelAndNoteChangeTheStoredGeneration) {
  // One edit with the key it touches and the value expected under it. The edit is a function
  // because some cases need two calls in a row.
  struct Case {
    const char* name;
    std::function<void(LibraryViewModel&, const std::string& id, const std::string& path)> edit;
    const char* key;
    JSON expected;
  };
  const Case cases[] = {
      {"lock", [](auto& m, auto& id, auto& path) { m.setGenerationLocked(id, path, true); },
       "locked", true},
      {"label, trimmed",
       [](auto& m, auto& id, auto& path) {
         // Whitespace around a label is dropped and the space inside it kept. The note in the next
         // case keeps its inner line break.
         m.setGenerationLabel(id, path, "  before redesign \n");
       },
       "label", "before redesign"},
      {"note", [](auto& m, auto& id, auto& path) { m.setGenerationNote(id, path, "カート\n変更"); },
       "note", "カート\n変更"},
      {"blank label removes it",
       [](auto& m, auto& id, auto& path) {
         // A label is set first so that the blank one has something to remove: " \t\n" trims to
         // nothing, and the expected value is null rather than an empty string.
         m.setGenerationLabel(id, path, "x");
         m.setGenerationLabel(id, path, " \t\n");
       },
       "label", nullptr},
      {"unlock after lock",
       [](auto& m, auto& id, auto& path) {
         // The two edits are issued without a wait between them, so they have to be applied in the
         // order of the calls; the other way round the generation would end up locked.
         m.setGenerationLocked(id, path, true);
         m.setGenerationLocked(id, path, false);
       },
       "locked", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    const ItemMetadata item = library.add({.url = "https://a.example/", .earlierCaptures = 2});
    auto model = library.open();
    // Two earlier captures and the latest make three generations. Index 1 is the middle one, so an
    // edit that hits a neighbour on either side is noticed.
    const std::string path = *item.captures[1].path;
    // The expectation is the record as it was before the edit with one key replaced. Comparing the
    // whole document catches a change to any other key or generation.
    JSON expected = storedRecord(library, item.id);
    expected["captures"][1][c.key] = c.expected;

    c.edit(*model, item.id, path);
    test::ViewModelLibrary::waitForEdits(*model);
    EXPECT_EQ(storedRecord(library, item.id), expected);
    // The loaded item shows the stored one.
    EXPECT_EQ(model->items()->front()->captures[1].toJSON()[c.key], c.expected);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
  }
}

TEST(LibraryGenerationEdits, AnUnknownGenerationOrItemChangesNothingAndSaysNothing) {
  test::ViewModelLibrary library;
  const ItemMetadata item = library.add({.url = "https://a.example/"});
  auto model = library.open();
  const std::string before = test::fileText(library.store().metadataURL(item.id));
  // Four edits that find no target: a path no generation has, an empty path, and twice an item
  // that does not exist. Each is dropped silently instead of being reported as a failed save.
  model->setGenerationLocked(item.id, "no-such-image.png", true);
  model->setGenerationNote(item.id, "", "note");
  model->setGenerationLabel("missing-item", *item.captures[0].path, "label");
  model->addManualTag("missing-item", "tag");
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(test::fileText(library.store().metadataURL(item.id)), before);
  EXPECT_EQ(model->errorMessage(), std::nullopt);
  EXPECT_EQ(model->warningMessage(), std::nullopt);
}

TEST(LibraryGenerationEdits, AFailedSaveReportsWithTheOperationsText) {
  test::ViewModelLibrary library;
  const ItemMetadata item = library.add({.url = "https://a.example/"});
  auto model = library.open();
  // A label longer than a short text's limit makes the store refuse the save.
  model->setGenerationLabel(item.id, *item.captures[0].path, std::string(70'000, 'x'));
  test::ViewModelLibrary::waitForEdits(*model);
  ASSERT_TRUE(model->errorMessage());
  // rfind with position 0 tests for a prefix. The text is built with an empty description, so only
  // the wording in front of the failure's details is compared.
  EXPECT_EQ(model->errorMessage()->rfind(
                KVNLocalization::text("世代の名前を保存できません: %@", {""}), 0),
            0u)
      << *model->errorMessage();
}

// ---- Tags of one item ----

TEST(LibraryItemTags, AddingAndRemovingTagsOfOneItem) {
  // Two tags with the same name and different origins are different tags for removal, yet
  // addManualTag treats the name as taken whatever its origin.
  const ItemTag autoA{"A", TagOrigin::autoRule};
  const ItemTag manualA{"A", TagOrigin::manual};
  const ItemTag manualB{"B", TagOrigin::manual};
  struct Case {
    const char* name;
    std::vector<ItemTag> tags;
    std::function<void(LibraryViewModel&, const std::string&)> edit;
    std::vector<ItemTag> expected;
    // The full loads of the library the edit starts: one reload after a save, none otherwise.
    std::uint64_t loads;
  };
  // The padded "  B\n" is stored as "B". In the last case the automatic and the manual "A" are
  // both present, and removing the manual one turns {autoA, manualB, manualA} into {autoA,
  // manualB}.
  const Case cases[] = {
      {"a new name is added as manual at the end",
       {autoA},
       [](auto& m, auto& id) { m.addManualTag(id, "  B\n"); },
       {autoA, manualB},
       1},
      {"a name the item has in another origin is not added",
       {autoA},
       [](auto& m, auto& id) { m.addManualTag(id, "A"); },
       {autoA},
       0},
      {"a blank name does nothing",
       {autoA},
       [](auto& m, auto& id) { m.addManualTag(id, " "); },
       {autoA},
       0},
      {"removing takes only the same origin",
       {autoA, manualB, manualA},
       [&](auto& m, auto& id) { m.removeTag(id, manualA); },
       {autoA, manualB},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    const ItemMetadata item = library.add({.url = "https://a.example/", .tags = c.tags});
    auto model = library.open();
    // Lets work left over from opening finish before the counter is read, so that the difference
    // taken below belongs to the edit alone.
    test::ViewModelLibrary::waitForEdits(*model);
    const std::uint64_t loadsBefore = model->loadsStarted();
    c.edit(*model, item.id);
    test::ViewModelLibrary::waitForEdits(*model);
    EXPECT_EQ(library.store().loadItem(item.id).tags, c.expected);
    EXPECT_EQ(model->items()->front()->tags, c.expected);
    // The reload the save asks for reads the change: it is not dropped for a second load.
    EXPECT_EQ(model->loadsStarted() - loadsBefore, c.loads);
  }
}

// ---- Selection in the grid ----

// A library of 301 displayed items, the first 300 of which the grid shows.
class GridSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 301; ++i) {
      // Newest first: item i was captured i minutes before the clock.
      library_.add({.url = fmt::format("https://example.com/{}", i),
                    .capturedAt = library_.now - std::chrono::minutes(i)});
    }
    model_ = library_.open();
    model_->selectSmartFolder(SmartFolder::all);
    ASSERT_EQ(model_->displayedItems()->size(), 301u);
  }

  // Positions count from 0 in display order. There is no bounds check, so callers stay within 0 to
  // 300.
  std::string idAt(std::size_t position) const { return (*model_->displayedItems())[position]->id; }

  // The order of these members matters: the library is built from the file manager and the model
  // from the library, and destruction runs the other way round.
  test::UnflushedFileManager files_;
  test::ViewModelLibrary library_{files_};
  std::unique_ptr<LibraryViewModel> model_;
};

TEST_F(GridSelection, MovesStayAmongTheFirst300) {
  struct Case {
    std::optional<std::size_t> from;
    std::int64_t offset;
    std::size_t to;
  };
  // A move that would leave positions 0 to 299 is dropped whole, not shortened: 297 + 4 = 301
  // stays at 297 rather than stopping at 299. With no selection, or with one at 300 outside the
  // grid, a move goes to position 0 whatever its offset.
  const Case cases[] = {
      {0, 1, 1},     {0, -1, 0},           {5, 4, 9},    {5, -4, 1}, {298, 1, 299}, {299, 1, 299},
      {297, 4, 297}, {std::nullopt, 1, 0}, {300, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("from {} by {}", c.from ? static_cast<int>(*c.from) : -1, c.offset));
    model_->setSelectedItemID(c.from ? std::optional<std::string>(idAt(*c.from)) : std::nullopt);
    model_->moveGridSelection(c.offset);
    EXPECT_EQ(model_->selectedItemID(), idAt(c.to));
  }
}

TEST_F(GridSelection, SelectAllChoosesTheFirst300AndFirstItemFillsAnEmptySelection) {
  // An id left from before must disappear, which shows that selecting all replaces the choice
  // instead of adding to it.
  model_->setSelectedItemIDs({"stale"});
  model_->selectAllDisplayed();
  std::set<std::string> expected;
  for (std::size_t i = 0; i < 300; ++i) expected.insert(idAt(i));
  EXPECT_EQ(model_->selectedItemIDs(), expected);
  // Filling the choice does not by itself turn selection mode on.
  EXPECT_FALSE(model_->isSelecting());

  model_->selectFirstDisplayedItemIfNeeded();
  EXPECT_EQ(model_->selectedItemID(), idAt(0));
  // With an item already selected the call must leave it alone, hence a position other than 0.
  model_->setSelectedItemID(idAt(7));
  model_->selectFirstDisplayedItemIfNeeded();
  EXPECT_EQ(model_->selectedItemID(), idAt(7));
}

TEST(LibrarySelectionMode, TurningItOffEmptiesTheChoice) {
  test::ViewModelLibrary library;
  auto model = library.open();
  model->toggleSelectionMode();
  EXPECT_TRUE(model->isSelecting());
  // The library is empty, so toggling accepts ids that no item has. The second toggle of "c" takes
  // it out again.
  for (const char* id : {"a", "b", "c", "d", "e"}) model->toggleItemSelection(id);
  model->toggleItemSelection("c");
  EXPECT_EQ(model->selectedItemIDs(), (std::set<std::string>{"a", "b", "d", "e"}));
  model->toggleSelectionMode();
  EXPECT_FALSE(model->isSelecting());
  EXPECT_TRUE(model->selectedItemIDs().empty());
  // Turning the mode on once more shows that the choice was discarded, not merely hidden while the
  // mode was off.
  model->toggleSelectionMode();
  EXPECT_TRUE(model->selectedItemIDs().empty());
}

// ---- Quick look ----

TEST(LibraryQuickLook, AnnouncesTheLatestImagesOfTheSelectedItem) {
  test::ViewModelLibrary library;
  const ItemMetadata captured =
      library.add({.url = "https://a.example/", .earlierCaptures = 1, .title = "Page A"});
  const ItemMetadata failed = library.add({.url = "https://b.example/", .failed = true});
  auto model = library.open();
  struct Request {
    std::string title;
    std::vector<PreviewSource> sources;
    std::optional<std::size_t> initialIndex;
  };
  std::vector<Request> requests;
  // Records each announcement, so the test can count them as well as read their contents.
  model->signalPreviewRequested().connect([&](const std::string& title,
                                              const std::vector<PreviewSource>& sources,
                                              std::optional<std::size_t> initialIndex) {
    requests.push_back({title, sources, initialIndex});
  });

  model->setSelectedItemID(captured.id);
  model->quickPreviewSelectedItem();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Page A");
  EXPECT_EQ(requests[0].initialIndex, std::nullopt);
  ASSERT_EQ(requests[0].sources.size(), 1u);
  const PreviewSource& source = requests[0].sources[0];
  EXPECT_EQ(source.width, ResponsiveWidth::pc);
  EXPECT_EQ(source.label, "PC（1280px）");
  // The latest of the two generations.
  EXPECT_EQ(source.imageURL, library.store().imageURL(captured.id, *captured.captures[1].path));

  // Selection mode, an item without a successful capture, or no selection: nothing opens.
  model->toggleSelectionMode();
  model->quickPreviewSelectedItem();
  // Leaves selection mode again, so that the next request is turned down because of the failed
  // item and not because of the mode.
  model->toggleSelectionMode();
  model->setSelectedItemID(failed.id);
  model->quickPreviewSelectedItem();
  model->setSelectedItemID(std::nullopt);
  model->quickPreviewSelectedItem();
  EXPECT_EQ(requests.size(), 1u);
}

TEST(LibraryQuickLook, WidthLabelsFallBackToTheBuiltInWidth) {
  struct Case {
    ResponsiveWidth width;
    std::optional<std::int64_t> pixelWidth;
    std::optional<double> scale;
    std::string label;
  };
  const std::string tablet = KVNLocalization::text("タブレット");
  const std::string phone = KVNLocalization::text("スマホ");
  // The label shows pixel width divided by scale, rounded: 2560 / 2 = 1280, and 1441 / 1.5 =
  // 960.67 becomes 961. A missing or zero pixel width, or 1 / 16 = 0.0625 rounding to 0, gives the
  // width's built-in value.
  const Case cases[] = {
      {ResponsiveWidth::pc, 2560, 2.0, "PC（1280px）"},
      {ResponsiveWidth::pc, 1441, 1.5, "PC（961px）"},
      {ResponsiveWidth::tablet, std::nullopt, 1.0, tablet + "（768px）"},
      {ResponsiveWidth::sp, 0, 1.0, phone + "（390px）"},
      // A sliver that would round to nothing.
      {ResponsiveWidth::sp, 1, 16.0, phone + "（390px）"},
  };
  for (const Case& c : cases) {
    // The file name and the 1000 are the same in each case, so the labels differ only by width,
    // pixel width and scale.
    const CaptureImageReference reference(c.width, "image.png", c.pixelWidth, 1000, c.scale);
    EXPECT_EQ(PreviewSource::displayLabel(reference), c.label);
  }
}

}  // namespace
}  // namespace kvn
