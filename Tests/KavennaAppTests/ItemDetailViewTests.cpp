// The item detail pane in the real library window under Xvfb, on a library of real files: the
// generation list, the displayed generation and the events that move it, naming, locking, notes
// and the two delete questions.

#include <chrono>
#include <functional>
#include <memory>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/ItemDetail/ItemDetailActionsView.hpp"
#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/ItemCardView.hpp"
#include "Support/FileText.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/ItemCardClick.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/LibraryWindowFixture.hpp"
#include "Support/RealPointer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/LocalizedText.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using Row = ItemDetailView::Row;

using test::text;

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

constexpr const char* historyURL = "https://history.example/page";

// Three generations, oldest first: A, a success named "Before", locked and with a note; B, a
// failed capture; C, a success. And a second item with one generation.
std::map<std::string, std::string> historyAndOther(test::ViewModelLibrary& library) {
  library.add({.url = historyURL, .capturedAt = test::dateAt(1'700'000'000)});
  library.add({.url = historyURL, .capturedAt = test::dateAt(1'700'086'400), .failed = true});
  ItemMetadata item = library.add({.url = historyURL, .capturedAt = test::dateAt(1'700'172'800)});
  item.captures[0].label = "Before";
  item.captures[0].locked = true;
  item.captures[0].note = "Old note";
  library.store().saveItem(item);
  const ItemMetadata other = library.add({.url = "https://other.example/"});
  return {{"history", item.id}, {"other", other.id}};
}

// The library window with the detail pane of a chosen item.
class DetailWindow : public test::LibraryWindowFixture {
 public:
  explicit DetailWindow(Fill fill = historyAndOther, int width = 1400, int height = 1000)
      : LibraryWindowFixture({.fill = std::move(fill), .width = width, .height = height}) {}

  ItemDetailView& select(const std::string& key) {
    viewModel().setSelectedItemID(id(key));
    settle();
    ItemDetailView* shown = pane();
    EXPECT_NE(shown, nullptr);
    EXPECT_EQ(shown->itemID(), id(key));
    return *shown;
  }
  ItemDetailView* pane() { return content().detailPane().itemDetail(); }

  // Waits until the view model's edits are written and read back and the pane shows them.
  void waitForEdits() {
    test::ViewModelLibrary::waitForEdits(viewModel());
    settle();
  }

  // A new successful capture of the item, ingested by the store as the capture road does, and
  // the view model's refresh of it.
  void captureAgain(const std::string& key, std::int64_t at) {
    store().ingest(historyURL, test::succeededAttempt(test::dateAt(at)));
    viewModel().refreshItem(id(key));
    settle();
  }
};

// The row of the generation stored at `index`.
GenerationRow& rowOf(ItemDetailView& pane, std::int64_t index) {
  for (GenerationRow* row : pane.generationList().rows()) {
    if (row->index() == index) return *row;
  }
  ADD_FAILURE() << "no row for index " << index;
  return *pane.generationList().rows().front();
}

const std::string& pathAt(const ItemDetailView& pane, std::size_t index) {
  return *pane.item()->captures.at(index).path;
}

TEST(ItemDetailView, ListsTheGenerationsNewestFirstWithTheirLinesAndButtons) {
  DetailWindow window;
  ItemDetailView& pane = window.select("history");
  GenerationListSection& list = pane.generationList();
  EXPECT_EQ(list.titleLabel().get_text().raw(), text("撮影世代（%lld 件）", {3}));
  ASSERT_EQ(list.rows().size(), 3u);
  const std::vector<std::string> numbers = {"#3", "#2", "#1"};
  for (std::size_t position = 0; position < 3; ++position) {
    EXPECT_EQ(list.rows()[position]->numberLabel().get_text().raw(),
              text("#%lld", {static_cast<std::int64_t>(3 - position)}));
    EXPECT_EQ(list.rows()[position]->index(), static_cast<std::int64_t>(2 - position));
  }

  GenerationRow& c = rowOf(pane, 2);
  GenerationRow& b = rowOf(pane, 1);
  GenerationRow& a = rowOf(pane, 0);
  // The latest success is displayed and highlighted; the failed row cannot be chosen.
  EXPECT_TRUE(c.isHighlighted());
  EXPECT_FALSE(a.isHighlighted());
  EXPECT_FALSE(b.isHighlighted());
  EXPECT_FALSE(b.isSelectable());
  EXPECT_EQ(queriedTooltip(b), text("失敗した撮影世代は画像を表示できません"));
  EXPECT_EQ(queriedTooltip(c), text("クリックしてこの撮影世代を表示"));
  EXPECT_FALSE(b.renameButton().get_visible());
  EXPECT_FALSE(b.lockButton().get_visible());
  EXPECT_TRUE(b.deleteButton().get_visible());
  EXPECT_EQ(queriedTooltip(b.deleteButton()), text("この失敗世代の記録だけを削除"));
  EXPECT_NE(b.shownText().find(text("失敗: %@", {text("読み込み時間超過")})), std::string::npos);

  // A carries its name, its note mark and its lock.
  EXPECT_TRUE(a.nameLabel().get_visible());
  EXPECT_EQ(a.nameLabel().get_text().raw(), "Before");
  EXPECT_NE(a.shownText().find(text("メモあり")), std::string::npos);
  EXPECT_EQ(queriedTooltip(a.lockButton()),
            text("ロック中: 自動間引きの削除対象から除外。クリックで解除"));
  EXPECT_EQ(queriedTooltip(a.renameButton()), text("世代の名前を変更 / 削除"));
  EXPECT_EQ(queriedTooltip(c.renameButton()),
            text("この世代に名前を付ける（例: リニューアル前）"));
  EXPECT_NE(c.shownText().find(pathAt(pane, 2)), std::string::npos);
  EXPECT_NE(c.shownText().find(text("%lld×%lld px", {1280, 4000})), std::string::npos);

  // The displayed generation's own delete button deletes C by its stored index.
  EXPECT_TRUE(list.deleteDisplayedButton().is_visible());
  EXPECT_EQ(list.displayedDeletionIndex(), 2);

  // Sections: the note shows for a displayed generation with a path, and the header always.
  EXPECT_TRUE(pane.slot(Row::note).get_visible());
  EXPECT_TRUE(pane.slot(Row::generations).get_visible());
  EXPECT_TRUE(pane.slot(Row::deleteSection).get_visible());
  EXPECT_TRUE(pane.slot(Row::noteDivider).get_visible());
  EXPECT_TRUE(pane.slot(Row::header).get_visible());
}

TEST(ItemDetailView, AnItemWithOneGenerationOrOnlyFailuresOffersNoGenerationDelete) {
  DetailWindow window([](test::ViewModelLibrary& library) {
    const ItemMetadata single = library.add({.url = "https://single.example/"});
    const ItemMetadata failed = library.add({.url = "https://failed.example/", .failed = true});
    library.add({.url = "https://failed.example/", .capturedAt = test::dateAt(1'700'100'000),
                 .failed = true});
    return std::map<std::string, std::string>{{"single", single.id}, {"failed", failed.id}};
  });
  ItemDetailView& single = window.select("single");
  ASSERT_EQ(single.generationList().rows().size(), 1u);
  EXPECT_FALSE(single.generationList().rows().front()->deleteButton().get_visible());
  EXPECT_FALSE(single.generationList().deleteDisplayedButton().is_visible());

  ItemDetailView& failed = window.select("failed");
  EXPECT_EQ(failed.displayGeneration(), nullptr);
  EXPECT_FALSE(failed.slot(Row::note).get_visible());
  EXPECT_TRUE(failed.slot(Row::generations).get_visible());
  EXPECT_FALSE(failed.generationList().deleteDisplayedButton().is_visible());
  for (GenerationRow* row : failed.generationList().rows()) EXPECT_FALSE(row->isHighlighted());
}

TEST(ItemDetailView, ARowClickDisplaysThatGenerationAndTheStateLivesAsLongAsTheItemStaysSelected) {
  DetailWindow window;
  ItemDetailView& pane = window.select("history");
  GenerationRow& a = rowOf(pane, 0);
  // A real click on A's row, once the pane has scrolled it wholly into view.
  a.grab_focus();
  ASSERT_TRUE(test::waitUntil([&] {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(GTK_WIDGET(a.numberLabel().gobj()),
                                   GTK_WIDGET(pane.scroller().gobj()), &bounds)) {
      return false;
    }
    return bounds.origin.y >= 0 &&
           bounds.origin.y + bounds.size.height <= pane.scroller().get_height();
  }));
  window.settle();
  ASSERT_TRUE(test::RealPointer::click(GTK_WIDGET(a.numberLabel().gobj()), 4, 4));
  ASSERT_TRUE(test::waitUntil([&] { return pane.selectedGenerationPath().has_value(); }));
  EXPECT_EQ(pane.selectedGenerationPath(), pathAt(pane, 0));
  EXPECT_EQ(pane.displayGeneration(), &pane.item()->captures[0]);
  EXPECT_FALSE(pane.isDisplayingLatest());
  EXPECT_TRUE(a.isHighlighted());
  EXPECT_FALSE(rowOf(pane, 2).isHighlighted());
  EXPECT_EQ(pane.noteSection().generationNoteText(), "Old note");
  EXPECT_EQ(pane.generationList().displayedDeletionIndex(), 0);

  // A click on the failed row changes nothing.
  ASSERT_TRUE(test::RealPointer::click(GTK_WIDGET(rowOf(pane, 1).numberLabel().gobj()), 4, 4));
  window.settle();
  EXPECT_EQ(pane.selectedGenerationPath(), pathAt(pane, 0));

  // A newer record of the same item keeps the pane and its choice.
  click(pane.deleteSection().disclosureButton());
  ASSERT_TRUE(pane.deleteSection().isUnfolded());
  window.viewModel().refreshItem(window.id("history"));
  window.settle();
  ASSERT_EQ(window.pane(), &pane);
  EXPECT_EQ(pane.selectedGenerationPath(), pathAt(pane, 0));
  EXPECT_TRUE(pane.deleteSection().isUnfolded());

  // Another item, and back: a new pane from its initial state.
  window.select("other");
  ItemDetailView& again = window.select("history");
  EXPECT_EQ(again.selectedGenerationPath(), std::nullopt);
  EXPECT_FALSE(again.deleteSection().isUnfolded());
  EXPECT_EQ(again.displayGeneration(), &again.item()->captures[2]);
}

// On screen, a pane makes its rows from the note down over the frames after its first. Whatever
// is chosen or recorded before they land, they show it, and a pane left before they all land
// gives up the rest quietly.
TEST(ItemDetailView, RowsMadeAfterTheFirstFrameShowTheLatestStateAndCanBeLeftHalfMade) {
  DetailWindow window;
  window.select("other");

  // Left as soon as its note has landed, with rows still to come.
  // The pane of a new selection, as soon as the window makes it.
  const auto paneOfHistory = [&window] {
    window.viewModel().setSelectedItemID(window.id("history"));
    EXPECT_TRUE(test::waitUntil(
        [&window] { return window.pane() && window.pane()->itemID() == window.id("history"); }));
    return window.pane();
  };
  ItemDetailView* left = paneOfHistory();
  ASSERT_NE(left, nullptr);
  ASSERT_FALSE(left->showsAllRows());
  ASSERT_TRUE(test::waitUntil([&] {
    return left->slot(ItemDetailView::Row::note).get_first_child() != nullptr;
  }));
  ASSERT_FALSE(left->showsAllRows());
  window.select("other");
  window.settle();

  // Generation A chosen, and a newer record, before any lower row is made.
  ItemDetailView* pane = paneOfHistory();
  ASSERT_NE(pane, nullptr);
  ASSERT_FALSE(pane->showsAllRows());
  EXPECT_EQ(pane->sections().size(), 4u);
  pane->selectGeneration(pathAt(*pane, 0));
  window.viewModel().refreshItem(window.id("history"));
  window.settle();
  ASSERT_EQ(window.pane(), pane);
  ASSERT_TRUE(pane->showsAllRows());

  using Row = ItemDetailView::Row;
  for (const Row row : {Row::note, Row::noteDivider, Row::tags, Row::reminder,
                        Row::generationsDivider, Row::generations, Row::deleteDivider,
                        Row::deleteSection}) {
    EXPECT_NE(pane->slot(row).get_first_child(), nullptr) << static_cast<int>(row);
    EXPECT_TRUE(pane->slot(row).is_visible()) << static_cast<int>(row);
  }
  EXPECT_EQ(pane->sections().size(), 7u);
  EXPECT_EQ(pane->displayGeneration(), &pane->item()->captures[0]);
  EXPECT_EQ(pane->noteSection().generationNoteText(), "Old note");
  EXPECT_EQ(pane->generationList().titleLabel().get_text().raw(), text("撮影世代（%lld 件）", {3}));
  EXPECT_TRUE(rowOf(*pane, 0).isHighlighted());
  EXPECT_FALSE(rowOf(*pane, 2).isHighlighted());
  EXPECT_EQ(pane->generationList().displayedDeletionIndex(), 0);
  EXPECT_FALSE(pane->deleteSection().isUnfolded());
}

TEST(ItemDetailView, ANewLatestCaptureOrThisItemsCaptureTokenDropsTheChoice) {
  DetailWindow window;
  ItemDetailView& pane = window.select("history");
  pane.selectGeneration(pathAt(pane, 0));

  // A capture of another item leaves the choice.
  window.viewModel().markRecentlyCaptured(window.id("other"));
  window.settle();
  EXPECT_EQ(pane.selectedGenerationPath(), pathAt(pane, 0));

  // This item's capture token drops it.
  window.viewModel().markRecentlyCaptured(window.id("history"));
  window.settle();
  EXPECT_EQ(pane.selectedGenerationPath(), std::nullopt);

  // So does a new latest generation.
  pane.selectGeneration(pathAt(pane, 0));
  window.captureAgain("history", 1'700'259'200);
  ASSERT_EQ(window.pane(), &pane);
  ASSERT_EQ(pane.item()->captures.size(), 4u);
  EXPECT_EQ(pane.selectedGenerationPath(), std::nullopt);
  EXPECT_EQ(pane.displayGeneration(), &pane.item()->captures[3]);
  EXPECT_TRUE(rowOf(pane, 3).isHighlighted());
  EXPECT_EQ(pane.generationList().rows().front()->numberLabel().get_text().raw(),
            text("#%lld", {4}));
}

// Rows whose generation and state did not change are left as they are when another generation
// is chosen; the rows that did change, and a name field opened or closed, still show it.
TEST(ItemDetailView, ChoosingGenerationsAndClosingTheNameFieldKeepTheRowsCurrent) {
  DetailWindow window;
  ItemDetailView& pane = window.select("history");
  GenerationRow& c = rowOf(pane, 2);
  GenerationRow& a = rowOf(pane, 0);
  click(c.renameButton());
  ASSERT_TRUE(c.renameEntry().is_visible());

  // A, then C again: the highlight follows, and the open name field stays open.
  a.activate();
  window.settle();
  EXPECT_TRUE(a.isHighlighted());
  EXPECT_FALSE(c.isHighlighted());
  EXPECT_TRUE(c.renameEntry().is_visible());
  c.activate();
  window.settle();
  EXPECT_TRUE(c.isHighlighted());
  EXPECT_FALSE(a.isHighlighted());

  // Cancelled, the field closes; opened and cancelled again, it closes again.
  for (int round = 0; round < 2; ++round) {
    click(c.cancelRenameButton());
    EXPECT_FALSE(c.renameEntry().is_visible()) << "round " << round;
    click(c.renameButton());
    EXPECT_TRUE(c.renameEntry().is_visible()) << "round " << round;
  }
  click(c.cancelRenameButton());
  EXPECT_FALSE(c.renameEntry().is_visible());
}

TEST(ItemDetailView, NamingLockingAndTheNoteChangeTheStoredRecord) {
  DetailWindow window;
  ItemDetailView& pane = window.select("history");

  // Name C, typed with blanks around it; they are trimmed.
  GenerationRow& c = rowOf(pane, 2);
  click(c.renameButton());
  EXPECT_TRUE(c.renameEntry().is_visible());
  EXPECT_EQ(c.renameEntry().get_text().raw(), "");
  c.renameEntry().set_text("  <b>Renewal</b>  ");
  click(c.saveRenameButton());
  window.waitForEdits();
  EXPECT_EQ(window.stored("history").captures[2].label, "<b>Renewal</b>");
  EXPECT_EQ(rowOf(pane, 2).nameLabel().get_text().raw(), "<b>Renewal</b>");
  EXPECT_FALSE(rowOf(pane, 2).renameEntry().is_visible());

  // Blanks only remove A's name.
  click(rowOf(pane, 0).renameButton());
  EXPECT_EQ(rowOf(pane, 0).renameEntry().get_text().raw(), "Before");
  rowOf(pane, 0).renameEntry().set_text("   ");
  g_signal_emit_by_name(rowOf(pane, 0).renameEntry().gobj(), "activate");
  window.waitForEdits();
  EXPECT_EQ(window.stored("history").captures[0].label, std::nullopt);
  EXPECT_FALSE(rowOf(pane, 0).nameLabel().is_visible());

  // The lock of A goes off and C's comes on.
  click(rowOf(pane, 0).lockButton());
  window.waitForEdits();
  click(rowOf(pane, 2).lockButton());
  window.waitForEdits();
  EXPECT_FALSE(window.stored("history").captures[0].locked);
  EXPECT_TRUE(window.stored("history").captures[2].locked);
  EXPECT_EQ(queriedTooltip(rowOf(pane, 2).lockButton()),
            text("ロック中: 自動間引きの削除対象から除外。クリックで解除"));

  // The note of the displayed C: stored trimmed, the editor keeps the text as typed, and "保存"
  // waits for the next edit.
  GenerationNoteSection& note = pane.noteSection();
  EXPECT_FALSE(note.saveButton().get_sensitive());
  EXPECT_FALSE(note.clearButton().get_sensitive());
  note.editor().get_buffer()->set_text("\n Looks new \n");
  EXPECT_TRUE(note.saveButton().get_sensitive());
  click(note.saveButton());
  window.waitForEdits();
  EXPECT_EQ(window.stored("history").captures[2].note, "Looks new");
  EXPECT_EQ(note.generationNoteText(), "\n Looks new \n");
  EXPECT_FALSE(note.saveButton().get_sensitive());
  EXPECT_NE(rowOf(pane, 2).shownText().find(text("メモあり")), std::string::npos);

  // Typing the stored text again is no change; "消去" removes the note.
  note.editor().get_buffer()->set_text("Looks new");
  EXPECT_FALSE(note.saveButton().get_sensitive());
  click(note.clearButton());
  window.waitForEdits();
  EXPECT_EQ(window.stored("history").captures[2].note, std::nullopt);
  EXPECT_EQ(note.generationNoteText(), "");
  EXPECT_EQ(rowOf(pane, 2).shownText().find(text("メモあり")), std::string::npos);
}

// A name as long as the library keeps one, and a note on one line far longer than the editor lays
// out quickly: both as pasted from a page, words with spaces.
std::string oneLine(std::size_t bytes) {
  std::string line;
  while (line.size() < bytes) line += "pasted words ";
  line.resize(bytes);
  return line;
}
const std::string longName = oneLine(65'536);
const std::string longNote = oneLine(40'000);

std::map<std::string, std::string> longTexts(test::ViewModelLibrary& library) {
  ItemMetadata item = library.add({.url = "https://long.example/"});
  item.captures[0].label = longName;
  item.captures[0].note = longNote;
  library.store().saveItem(item);
  const ItemMetadata other = library.add({.url = "https://other.example/"});
  return {{"long", item.id}, {"other", other.id}};
}

TEST(ItemDetailView, ALongNameAndNoteAreShownCutWhileTheirWholeTextsAreEditedAndSaved) {
  DetailWindow window(longTexts);
  ItemDetailView* pane = &window.select("long");
  GenerationRow& row = rowOf(*pane, 0);
  EXPECT_LT(row.nameLabel().get_text().bytes(), 1'000u);
  EXPECT_EQ(row.nameLabel().get_text().substr(0, 100).raw(), longName.substr(0, 100));

  // The note shows its beginning, cut, and the editor holds nothing yet; the working text is
  // the whole note.
  GenerationNoteSection* note = &pane->noteSection();
  EXPECT_FALSE(note->editorHoldsText());
  EXPECT_TRUE(note->previewLabel().is_drawable());
  EXPECT_FALSE(note->editor().is_drawable());
  EXPECT_LT(note->previewLabel().get_text().bytes(), 2'000u);
  EXPECT_EQ(note->editor().get_buffer()->size(), 0);
  EXPECT_EQ(note->generationNoteText(), longNote);
  EXPECT_FALSE(note->saveButton().get_sensitive());

  // The button puts the whole note into the editor; an edit makes a draft of all of it.
  click(note->editWholeButton());
  window.settle();
  EXPECT_TRUE(note->editorHoldsText());
  EXPECT_TRUE(note->editor().is_drawable());
  EXPECT_EQ(note->editor().get_buffer()->get_text(true).raw(), longNote);
  note->editor().get_buffer()->insert(note->editor().get_buffer()->end(), "!");
  EXPECT_EQ(note->generationNoteText(), longNote + "!");

  // Another item and back: the draft comes back whole, shown cut again.
  window.select("other");
  pane = &window.select("long");
  note = &pane->noteSection();
  EXPECT_FALSE(note->editorHoldsText());
  EXPECT_EQ(note->generationNoteText(), longNote + "!");
  ASSERT_TRUE(note->saveButton().get_sensitive());

  // "保存" writes the whole text; the name is kept as it was.
  click(note->saveButton());
  window.waitForEdits();
  EXPECT_EQ(window.stored("long").captures[0].note, longNote + "!");
  EXPECT_EQ(window.stored("long").captures[0].label, longName);
}

TEST(ItemDetailView, ATypedNoteIsKeptPerGenerationAndNeverReplacedByACaptureOrADeletion) {
  DetailWindow window;
  ItemDetailView& pane = window.select("history");
  GenerationNoteSection& note = pane.noteSection();
  note.editor().get_buffer()->set_text("Draft for C");

  // Choosing A shows A's note; coming back to C brings the draft back.
  pane.selectGeneration(pathAt(pane, 0));
  EXPECT_EQ(note.generationNoteText(), "Old note");
  pane.selectGeneration(pathAt(pane, 2));
  EXPECT_EQ(note.generationNoteText(), "Draft for C");
  EXPECT_TRUE(note.saveButton().get_sensitive());

  // A capture of the same item finishes while the note is typed: the draft and its generation
  // stay on screen.
  const std::string cPath = pathAt(pane, 2);
  pane.selectGeneration(std::nullopt);
  window.captureAgain("history", 1'700'259'200);
  window.viewModel().markRecentlyCaptured(window.id("history"));
  window.settle();
  ASSERT_EQ(window.pane(), &pane);
  ASSERT_NE(pane.displayGeneration(), nullptr);
  EXPECT_EQ(pane.displayGeneration()->path, cPath);
  EXPECT_EQ(note.generationNoteText(), "Draft for C");

  // A deletion of another generation that changes the latest path keeps it too.
  window.viewModel().deleteGeneration(window.id("history"), *pane.item()->captures[3].path);
  window.waitForEdits();
  EXPECT_EQ(pane.item()->captures.size(), 3u);
  EXPECT_EQ(note.generationNoteText(), "Draft for C");

  // Saving writes it to C.
  click(note.saveButton());
  window.waitForEdits();
  EXPECT_EQ(window.stored("history").captures[2].note, "Draft for C");

  // A clean note follows the new capture as before.
  window.captureAgain("history", 1'700'345'600);
  EXPECT_EQ(pane.displayGeneration(), &pane.item()->captures.back());
  EXPECT_EQ(note.generationNoteText(), "");
}

// A card of the grid clicked with the real pointer, once it is in view and under the point, and
// the selection and the detail pane it leads to.
ItemDetailView& clickCard(DetailWindow& window, const std::string& key) {
  EXPECT_TRUE(test::clickItemCard(window, window.id(key))) << key;
  EXPECT_TRUE(test::waitUntil([&] {
    return window.pane() && window.pane()->itemID() == window.id(key) &&
           window.pane()->showsAllRows();
  }));
  window.settle();
  return *window.pane();
}

TEST(ItemDetailView, ANoteTypedAndLeftForAnotherCardIsThereOnComingBackUntilSaved) {
  DetailWindow window;
  window.viewModel().selectSmartFolder(SmartFolder::all);
  ItemDetailView* pane = &clickCard(window, "history");
  // Typed as a user types, into the latest generation C's note.
  GtkWidget* editor = GTK_WIDGET(pane->noteSection().editor().gobj());
  ASSERT_TRUE(test::RealPointer::click(editor, 8, 8));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(editor, "End"));
  ASSERT_TRUE(test::RealPointer::xdotool({"type", "--clearmodifiers", "Draft"}));
  ASSERT_TRUE(test::waitUntil([&] { return pane->noteSection().generationNoteText() == "Draft"; }));
  // And a draft of the older generation A, whose stored note is "Old note".
  pane->selectGeneration(pathAt(*pane, 0));
  pane->noteSection().editor().get_buffer()->set_text("Old note, edited");

  // Another card before "保存": nothing is stored, and coming back brings both drafts back.
  clickCard(window, "other");
  EXPECT_EQ(window.stored("history").captures[2].note, std::nullopt);
  EXPECT_EQ(window.stored("history").captures[0].note, "Old note");
  pane = &clickCard(window, "history");
  GenerationNoteSection& note = pane->noteSection();
  EXPECT_EQ(pane->displayGeneration(), &pane->item()->captures[2]);
  EXPECT_EQ(note.generationNoteText(), "Draft");
  EXPECT_TRUE(note.saveButton().get_sensitive());
  pane->selectGeneration(pathAt(*pane, 0));
  EXPECT_EQ(note.generationNoteText(), "Old note, edited");
  pane->selectGeneration(std::nullopt);
  EXPECT_EQ(note.generationNoteText(), "Draft");

  // "保存" stores it; once stored it is the note, no longer a draft.
  click(note.saveButton());
  window.waitForEdits();
  EXPECT_EQ(window.stored("history").captures[2].note, "Draft");
  EXPECT_EQ(window.stored("history").captures[0].note, "Old note");
  clickCard(window, "other");
  pane = &clickCard(window, "history");
  EXPECT_EQ(pane->noteSection().generationNoteText(), "Draft");
  EXPECT_FALSE(pane->noteSection().saveButton().get_sensitive());
  // Typing the stored note again ends A's draft.
  pane->selectGeneration(pathAt(*pane, 0));
  EXPECT_EQ(pane->noteSection().generationNoteText(), "Old note, edited");
  pane->noteSection().editor().get_buffer()->set_text("Old note");
  clickCard(window, "other");
  pane = &clickCard(window, "history");
  pane->selectGeneration(pathAt(*pane, 0));
  EXPECT_EQ(pane->noteSection().generationNoteText(), "Old note");
  EXPECT_FALSE(pane->noteSection().saveButton().get_sensitive());
}

// Deleting the latest generation waits for the store to say whether the item's searchable text
// goes with it. A newer record that arrives before that answer, even one with a single
// generation left (for which the store is not asked), asks the question rather than dropping it.
TEST(ItemDetailView, AGenerationQuestionWaitingForTheStoreIsAskedAfterANewerRecord) {
  struct Case {
    const char* name;
    // The newer record, made from the record shown.
    std::function<ItemMetadata(ItemMetadata)> newer;
  };
  const Case cases[] = {
      {"the same generations", [](ItemMetadata item) { return item; }},
      {"one generation left",
       [](ItemMetadata item) {
         item.captures.erase(item.captures.begin());
         return item;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetailWindow window([](test::ViewModelLibrary& library) {
      library.add({.url = historyURL, .capturedAt = test::dateAt(1'700'000'000)});
      const ItemMetadata item =
          library.add({.url = historyURL, .capturedAt = test::dateAt(1'700'086'400)});
      return std::map<std::string, std::string>{{"history", item.id}};
    });
    ItemDetailView& pane = window.select("history");
    const std::string latest = pathAt(pane, 1);
    // A newer copy of the record: the store is asked again, and its answer waits in the main
    // loop, which does not run before the next record.
    pane.update(std::make_shared<const ItemMetadata>(*pane.item()));
    click(pane.generationList().deleteDisplayedButton());
    EXPECT_EQ(pane.generationQuestion(), nullptr);
    pane.update(std::make_shared<const ItemMetadata>(c.newer(*pane.item())));
    ASSERT_TRUE(test::waitUntil([&] { return pane.generationQuestion() != nullptr; }));
    ASSERT_TRUE(pane.pendingDeleteGeneration().has_value());
    EXPECT_EQ(pane.pendingDeleteGeneration()->path, latest);
    pane.generationQuestion()->response(Gtk::ResponseType::CANCEL);
    window.waitForEdits();
    EXPECT_EQ(pane.pendingDeleteGeneration(), std::nullopt);
    EXPECT_EQ(window.stored("history").captures.size(), 2u);
  }
}

TEST(ItemDetailView, TheFailedGenerationIsDeletedByItsIndexOnlyWhileItIsStillThere) {
  DetailWindow window;
  ItemDetailView& pane = window.select("history");
  click(rowOf(pane, 1).deleteButton());
  ASSERT_NE(pane.generationQuestion(), nullptr);
  Gtk::MessageDialog& question = *pane.generationQuestion();
  EXPECT_EQ(pane.pendingDeleteGeneration()->index, 1);
  EXPECT_EQ(pane.pendingDeleteGeneration()->path, std::nullopt);
  // Return answers "キャンセル"; the confirming button is marked destructive.
  Gtk::Widget* cancel = question.get_widget_for_response(Gtk::ResponseType::CANCEL);
  Gtk::Widget* confirm = question.get_widget_for_response(Gtk::ResponseType::OK);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(question.gobj())), cancel->gobj());
  EXPECT_TRUE(confirm->has_css_class("destructive-action"));
  EXPECT_EQ(question.property_secondary_text().get_value().raw(),
            text("この失敗世代の記録だけを削除します。他の世代とアイテムは残ります。") + "\n\n" +
                text("%@ の撮影失敗の記録です。",
                     {UserFacingDateFormat::dateTimeFormatter().string(
                         pane.pendingDeleteGeneration()->capturedAt)}));
  question.response(Gtk::ResponseType::OK);
  window.waitForEdits();
  EXPECT_EQ(pane.pendingDeleteGeneration(), std::nullopt);
  const ItemMetadata stored = window.stored("history");
  ASSERT_EQ(stored.captures.size(), 2u);
  for (const CaptureGeneration& generation : stored.captures) {
    EXPECT_EQ(generation.captureStatus, CaptureStatus::succeeded);
  }

  // A failed generation whose neighbour went meanwhile: its index now names another one, so
  // nothing is deleted.
  window.store().ingest(historyURL, test::failedAttempt(test::dateAt(1'700'259'200)));
  window.viewModel().refreshItem(window.id("history"));
  window.settle();
  ASSERT_EQ(pane.item()->captures.size(), 3u);
  click(rowOf(pane, 2).deleteButton());
  ASSERT_NE(pane.generationQuestion(), nullptr);
  window.store().deleteGeneration(window.id("history"), pathAt(pane, 0));
  pane.generationQuestion()->response(Gtk::ResponseType::OK);
  window.waitForEdits();
  const ItemMetadata after = window.stored("history");
  ASSERT_EQ(after.captures.size(), 2u);
  EXPECT_EQ(after.captures[1].captureStatus, CaptureStatus::failed);
  EXPECT_EQ(window.viewModel().errorMessage(), std::nullopt);
}

TEST(ItemDetailView, DeletingTheOnlyGenerationWithBodyTextWarnsAndShowsThePreviousOne) {
  DetailWindow window([](test::ViewModelLibrary& library) {
    library.add({.url = historyURL, .capturedAt = test::dateAt(1'700'000'000), .bodyText = ""});
    const ItemMetadata item = library.add({.url = historyURL,
                                           .capturedAt = test::dateAt(1'700'086'400),
                                           .bodyText = "Only the latest has text"});
    return std::map<std::string, std::string>{{"history", item.id}};
  });
  ItemDetailView& pane = window.select("history");
  click(pane.generationList().deleteDisplayedButton());
  ASSERT_TRUE(test::waitUntil([&] { return pane.generationQuestion() != nullptr; }));
  EXPECT_TRUE(pane.pendingDeleteGeneration()->losesSearchContent);
  // The generation is named by its capture time, and its files do not go to the Trash.
  EXPECT_EQ(pane.generationQuestion()->property_secondary_text().get_value().raw(),
            text("この世代だけを削除します。他の世代とアイテムは残ります。検索用の本文テキストも次回の撮影まで失われます。") +
                "\n\n" +
                text("%@ に撮影した世代です。その画像と動画はゴミ箱に入らず、完全に削除されます（元に戻せません）。",
                     {UserFacingDateFormat::dateTimeFormatter().string(test::dateAt(1'700'086'400))}));
  const std::string older = pathAt(pane, 0);
  pane.generationQuestion()->response(Gtk::ResponseType::OK);
  window.waitForEdits();
  ASSERT_EQ(pane.item()->captures.size(), 1u);
  ASSERT_NE(pane.displayGeneration(), nullptr);
  EXPECT_EQ(pane.displayGeneration()->path, older);

  // "キャンセル" deletes nothing.
  window.store().ingest(historyURL, test::succeededAttempt(test::dateAt(1'700'172'800)));
  window.viewModel().refreshItem(window.id("history"));
  window.settle();
  click(pane.generationList().deleteDisplayedButton());
  ASSERT_TRUE(test::waitUntil([&] { return pane.generationQuestion() != nullptr; }));
  pane.generationQuestion()->response(Gtk::ResponseType::CANCEL);
  window.waitForEdits();
  EXPECT_EQ(window.stored("history").captures.size(), 2u);
  EXPECT_EQ(pane.pendingDeleteGeneration(), std::nullopt);
}

// Runs the child test in a process whose data folder is a fresh temporary folder, so that the
// freedesktop Trash it uses lies there ("<data>/Trash").
void runWithLocalTrash(const std::string& childTest) {
  test::TemporaryDirectory home;
  const auto result = test::FreshProcess::run(
      childTest, {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}});
  EXPECT_TRUE(result.passed) << result.output;
}

TEST(ItemDetailView, TheWholeItemGoesToTheTrashAfterTheQuestion) {
  runWithLocalTrash("ItemDetailViewChild.TheWholeItemGoesToTheTrashAfterTheQuestion");
}

TEST(ItemDetailViewChild, TheWholeItemGoesToTheTrashAfterTheQuestion) {
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs in a process with its own Trash";
  DetailWindow window;
  ItemDetailView& pane = window.select("history");
  ItemDeleteSection& section = pane.deleteSection();
  EXPECT_FALSE(section.deleteButton().is_visible());
  click(section.disclosureButton());
  EXPECT_TRUE(section.deleteButton().is_visible());
  click(section.deleteButton());
  ASSERT_NE(pane.itemQuestion(), nullptr);
  Gtk::MessageDialog& question = *pane.itemQuestion();
  Gtk::Widget* confirm = question.get_widget_for_response(Gtk::ResponseType::OK);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(dynamic_cast<Gtk::Button*>(confirm)->get_label().raw(),
            text("%lld 世代を含むアイテム全体を削除", {3}));
  EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(question.gobj())),
            question.get_widget_for_response(Gtk::ResponseType::CANCEL)->gobj());

  const std::string id = window.id("history");
  question.response(Gtk::ResponseType::OK);
  window.waitForEdits();
  const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
  EXPECT_FALSE(fs::exists(window.store().itemsURL() / id));
  EXPECT_TRUE(fs::exists(trash / "files" / id / "metadata.json"));
  EXPECT_EQ(window.viewModel().selectedItemID(), std::nullopt);
  EXPECT_EQ(window.pane(), nullptr);
  EXPECT_EQ(window.viewModel().errorMessage(), std::nullopt);
}

TEST(ItemDetailView, WhereTheTrashRefusesTheItemIsDeletedForGoodOnlyAfterASecondQuestion) {
  runWithLocalTrash(
      "ItemDetailViewChild.WhereTheTrashRefusesTheItemIsDeletedForGoodOnlyAfterASecondQuestion");
}

TEST(ItemDetailViewChild, WhereTheTrashRefusesTheItemIsDeletedForGoodOnlyAfterASecondQuestion) {
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs in a process with its own Trash";
  // A file stands where the Trash folder would be made.
  const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
  fs::create_directories(trash.parent_path());
  test::writeText(trash, "not a folder");
  DetailWindow window;
  const std::string id = window.id("history");
  for (const bool confirms : {false, true}) {
    SCOPED_TRACE(confirms);
    ItemDetailView& pane = window.select("history");
    if (!pane.deleteSection().isUnfolded()) click(pane.deleteSection().disclosureButton());
    click(pane.deleteSection().deleteButton());
    ASSERT_NE(pane.itemQuestion(), nullptr);
    pane.itemQuestion()->response(Gtk::ResponseType::OK);
    ASSERT_TRUE(test::waitUntil(
        [&] { return window.content().permanentDeleteConfirmation() != nullptr; }));
    // Nothing is lost before the answer.
    EXPECT_TRUE(fs::exists(window.store().metadataURL(id)));
    Gtk::MessageDialog& question = *window.content().permanentDeleteConfirmation();
    EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(question.gobj())),
              question.get_widget_for_response(Gtk::ResponseType::CANCEL)->gobj());
    question.response(confirms ? Gtk::ResponseType::OK : Gtk::ResponseType::CANCEL);
    window.waitForEdits();
    EXPECT_EQ(fs::exists(window.store().metadataURL(id)), !confirms);
  }
  EXPECT_EQ(window.viewModel().warningMessage(),
            text("ゴミ箱を使えない環境のため完全に削除しました（元に戻せません）。"));
}

TEST(ItemDetailView, TabMovesThroughTheNoteAndTheListAndEscapeLeavesTheEditor) {
  DetailWindow window;
  ItemDetailView& pane = window.select("history");
  GenerationNoteSection& note = pane.noteSection();
  Gtk::Root& root = *pane.get_root();
  GtkWidget* where = GTK_WIDGET(pane.gobj());
  auto focusIs = [&](Gtk::Widget& widget) {
    const bool reached = test::waitUntil([&] { return root.get_focus() == &widget; },
                                         std::chrono::seconds(5));
    if (!reached && root.get_focus()) {
      const auto* row = dynamic_cast<GenerationRow*>(root.get_focus());
      ADD_FAILURE() << "focus on " << G_OBJECT_TYPE_NAME(root.get_focus()->gobj()) << " "
                    << (row ? row->index() : -1);
    }
    return reached;
  };
  note.editor().get_buffer()->set_text("Typed");
  note.editor().grab_focus();
  ASSERT_TRUE(focusIs(note.editor()));

  // Return inserts a line break; Ctrl+Return leaves the editor without one.
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "End"));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "Return"));
  ASSERT_TRUE(test::waitUntil([&] { return note.generationNoteText() == "Typed\n"; }));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "ctrl+Return"));
  ASSERT_TRUE(test::waitUntil([&] { return root.get_focus() == nullptr; }));
  EXPECT_EQ(note.generationNoteText(), "Typed\n");

  // Tab: the editor, "保存", "消去", then on into the tags section below the note.
  note.editor().grab_focus();
  ASSERT_TRUE(focusIs(note.editor()));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "Tab"));
  EXPECT_TRUE(focusIs(note.saveButton()));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "Tab"));
  EXPECT_TRUE(focusIs(note.clearButton()));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "Tab"));
  ASSERT_TRUE(test::waitUntil([&] {
    const Gtk::Widget* focus = root.get_focus();
    return focus && focus != &note.clearButton() && focus->is_ancestor(pane.slot(Row::tags));
  }));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "shift+Tab"));
  EXPECT_TRUE(focusIs(note.clearButton()));

  // In the generation list: the newest row, then its name button.
  rowOf(pane, 2).grab_focus();
  ASSERT_TRUE(focusIs(rowOf(pane, 2)));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "Tab"));
  EXPECT_TRUE(focusIs(rowOf(pane, 2).renameButton()));
  // Shift+Tab goes back.
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "shift+Tab"));
  EXPECT_TRUE(focusIs(rowOf(pane, 2)));

  // The arrows move between the rows the keyboard reached; Return on an older row displays it
  // and on the failed row does nothing, and neither reaches the window's own Return (which would
  // open the capture window on the selected item).
  int captureRequests = 0;
  window.viewModel().signalCaptureRequested().connect(
      [&](const std::string&, const std::optional<std::string>&) { ++captureRequests; });
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "Down"));
  ASSERT_TRUE(focusIs(rowOf(pane, 1)));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "Return"));
  window.settle();
  EXPECT_EQ(pane.selectedGenerationPath(), std::nullopt);
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "Down"));
  ASSERT_TRUE(focusIs(rowOf(pane, 0)));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "Return"));
  EXPECT_TRUE(test::waitUntil([&] { return pane.selectedGenerationPath() == pathAt(pane, 0); }));
  EXPECT_EQ(captureRequests, 0);

  // Escape leaves the editor and keeps the working text.
  note.editor().grab_focus();
  ASSERT_TRUE(focusIs(note.editor()));
  note.editor().get_buffer()->set_text("Kept");
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(where, "Escape"));
  ASSERT_TRUE(test::waitUntil([&] { return root.get_focus() == nullptr; }));
  EXPECT_EQ(note.generationNoteText(), "Kept");
  EXPECT_TRUE(note.saveButton().get_sensitive());
}

// An item of two generations with a scroll video in the latest: the action bar's video menu
// lists the video as a submenu titled with its width. The page's title is long enough to wrap
// over many lines, so the bar lies low in the pane.
std::map<std::string, std::string> itemWithVideo(test::ViewModelLibrary& library) {
  std::string title;
  for (int word = 0; word < 40; ++word) title += "Review and information ";
  const ItemMetadata item =
      library.add({.url = historyURL, .earlierCaptures = 1, .title = title});
  library.store().attachVideo(item.id, *item.latestSuccessfulGeneration()->path,
                              std::vector<std::uint8_t>(64, 0), 1280, 800, 6.7, 30,
                              test::dateAt(1'700'000'000), CaptureWidths{});
  return {{"video", item.id}};
}

// The widget of GTK type `typeName` that holds a label reading `title`, in `widget` or below it.
GtkWidget* widgetTitled(GtkWidget* widget, const char* typeName, const std::string& title) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_LABEL(child) && gtk_label_get_text(GTK_LABEL(child)) == title) {
      if (GtkWidget* owner = gtk_widget_get_ancestor(child, g_type_from_name(typeName))) {
        return owner;
      }
    }
    if (GtkWidget* found = widgetTitled(child, typeName, title)) return found;
  }
  return nullptr;
}

// In a narrow window, where the pane has no more than its column's least width, the column fits
// beside the pane's scroll bar: the bar took its width from the column, whose right edge (the
// title's end, the note field's margin) lay under it and could be scrolled to sideways.
TEST(ItemDetailView, InANarrowWindowTheColumnFitsBesideTheScrollBar) {
  DetailWindow window(itemWithVideo, 980, 700);
  ItemDetailView& pane = window.select("video");
  window.settle();
  Gtk::ScrolledWindow& scroller = pane.scroller();
  ASSERT_GT(scroller.get_vadjustment()->get_upper(), scroller.get_vadjustment()->get_page_size());
  const auto horizontal = scroller.get_hadjustment();
  EXPECT_LE(horizontal->get_upper(), horizontal->get_page_size());
}

// In a narrow window, with the action bar low in the pane, the user
// opens the video menu and its width's submenu: the pane stays where the user scrolled it, while
// a control of the pane that takes the keyboard focus below the visible part is still brought
// into view.
TEST(ItemDetailView, OpeningASubmenuOfTheActionBarLeavesThePaneWhereItWas) {
  DetailWindow window(itemWithVideo, 980, 700);
  ItemDetailView& pane = window.select("video");
  ItemDetailActionsView* actions = nullptr;
  for (ItemDetailSection* section : pane.sections()) {
    if (!actions) actions = dynamic_cast<ItemDetailActionsView*>(section);
  }
  ASSERT_NE(actions, nullptr);
  // The video menu follows the image export menu.
  Gtk::MenuButton* videoMenu = nullptr;
  for (Gtk::Widget* control : actions->controls(actions->shownArrangement())) {
    if (auto* button = dynamic_cast<Gtk::MenuButton*>(control)) videoMenu = button;
  }
  ASSERT_NE(videoMenu, nullptr);
  GtkWidget* menuButton = GTK_WIDGET(videoMenu->gobj());

  // Scrolled down until the bar lies just above the bottom of the pane.
  Gtk::ScrolledWindow& scroller = pane.scroller();
  const auto vertical = scroller.get_vadjustment();
  const auto horizontal = scroller.get_hadjustment();
  graphene_rect_t bar;
  ASSERT_TRUE(gtk_widget_compute_bounds(menuButton, GTK_WIDGET(scroller.gobj()), &bar));
  vertical->set_value(vertical->get_value() + bar.origin.y + bar.size.height + 12 -
                      vertical->get_page_size());
  window.settle();
  const double top = vertical->get_value();
  const double left = horizontal->get_value();
  ASSERT_GT(top, 0);

  ASSERT_TRUE(test::RealPointer::click(menuButton, videoMenu->get_width() / 2.0,
                                       videoMenu->get_height() / 2.0));
  ASSERT_TRUE(test::waitUntil([&] {
    return videoMenu->get_popover() && videoMenu->get_popover()->get_mapped();
  }));
  GtkWidget* popover = GTK_WIDGET(videoMenu->get_popover()->gobj());
  const std::string widthTitle =
      Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(
          videoMenu->get_menu_model()->get_item_attribute(0, Gio::MenuModel::Attribute::LABEL,
                                                           Glib::VARIANT_TYPE_STRING))
          .get();
  GtkWidget* widthItem = widgetTitled(popover, "GtkModelButton", widthTitle);
  ASSERT_NE(widthItem, nullptr) << widthTitle;
  ASSERT_TRUE(test::waitUntil([&] { return gtk_widget_get_mapped(widthItem); }));
  // The menu is placed and drawn where the pointer will find it.
  window.settle();
  ASSERT_TRUE(test::RealPointer::click(widthItem, gtk_widget_get_width(widthItem) / 2.0,
                                       gtk_widget_get_height(widthItem) / 2.0));
  GtkWidget* exportItem = widgetTitled(popover, "GtkModelButton", text("MP4 を書き出す…"));
  ASSERT_NE(exportItem, nullptr);
  // The submenu slides in.
  GtkWidget* pages = gtk_widget_get_ancestor(exportItem, GTK_TYPE_STACK);
  ASSERT_NE(pages, nullptr);
  ASSERT_TRUE(test::waitUntil([&] {
    return gtk_widget_get_mapped(exportItem) &&
           !gtk_stack_get_transition_running(GTK_STACK(pages));
  }));
  // Its items took the focus as it slid in; a scroll of the pane that set off has moved it by
  // the frames drawn since.
  Gtk::Root& root = *pane.get_root();
  ASSERT_TRUE(root.get_focus() && gtk_widget_is_ancestor(root.get_focus()->gobj(), popover));
  window.settle();
  EXPECT_EQ(vertical->get_value(), top);
  EXPECT_EQ(horizontal->get_value(), left);
  videoMenu->popdown();
  window.settle();

  // A control of the pane below its visible part that takes the focus comes into view.
  vertical->set_value(0);
  window.settle();
  Gtk::Button& deleteItem = pane.deleteSection().disclosureButton();
  const auto shown = [&] {
    graphene_rect_t bounds;
    return gtk_widget_compute_bounds(GTK_WIDGET(deleteItem.gobj()), GTK_WIDGET(scroller.gobj()),
                                     &bounds) &&
           bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= scroller.get_height();
  };
  ASSERT_FALSE(shown());
  deleteItem.grab_focus();
  EXPECT_TRUE(test::waitUntil(shown));
}

// ---- Bad input ----

TEST(ItemDetailView, FiveHundredGenerationsAreListedAPartAtATime) {
  DetailWindow window([](test::ViewModelLibrary& library) {
    ItemMetadata item = library.add({.url = historyURL});
    const CaptureGeneration first = item.captures.front();
    item.captures.clear();
    for (int number = 1; number <= 500; ++number) {
      CaptureGeneration generation = first;
      generation.path = "capture@" + std::to_string(number) + ".png";
      generation.capturedAt = test::dateAt(1'600'000'000 + number * 3600);
      if (number % 7 == 0) {
        generation.captureStatus = CaptureStatus::failed;
        generation.failureReason = FailureReason::httpError;
        generation.path.reset();
      }
      item.captures.push_back(generation);
    }
    library.store().saveItem(item);
    return std::map<std::string, std::string>{{"long", item.id}};
  });
  ItemDetailView& pane = window.select("long");
  GenerationListSection& list = pane.generationList();
  EXPECT_EQ(list.titleLabel().get_text().raw(), text("撮影世代（%lld 件）", {500}));
  ASSERT_TRUE(test::waitUntil([&] { return list.isComplete(); }, std::chrono::seconds(60)));
  ASSERT_EQ(list.rows().size(), 500u);
  EXPECT_EQ(list.rows().front()->numberLabel().get_text().raw(), text("#%lld", {500}));
  EXPECT_EQ(list.rows().back()->numberLabel().get_text().raw(), text("#%lld", {1}));
  EXPECT_TRUE(rowOf(pane, 499).isHighlighted());

  // Choosing another generation keeps the built rows and moves the highlight.
  GenerationRow* oldest = list.rows().back();
  pane.selectGeneration("capture@1.png");
  EXPECT_EQ(list.rows().back(), oldest);
  EXPECT_TRUE(oldest->isHighlighted());
  EXPECT_FALSE(rowOf(pane, 499).isHighlighted());
}

TEST(ItemDetailView, ANoteTooLongToStoreIsReportedAndKeptInTheEditor) {
  DetailWindow window;
  ItemDetailView& pane = window.select("history");
  GenerationNoteSection& note = pane.noteSection();
  // One mebibyte of text, beyond the million bytes a stored note may hold.
  const std::string huge(1'048'576, 'x');
  note.editor().get_buffer()->set_text(huge);
  click(note.saveButton());
  window.waitForEdits();
  ASSERT_TRUE(window.viewModel().errorMessage().has_value());
  EXPECT_EQ(window.viewModel().errorMessage()->rfind(text("世代メモを保存できません: %@", {""}), 0),
            0u);
  EXPECT_EQ(window.stored("history").captures[2].note, std::nullopt);
  EXPECT_EQ(note.generationNoteText().size(), huge.size());
}

}  // namespace
}  // namespace kvn
