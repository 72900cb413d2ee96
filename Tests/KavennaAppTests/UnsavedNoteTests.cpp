#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/messagedialog.h>

#include "AppTestSupport.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/GenerationNoteSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/DetailPlaceholder.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "Support/FileText.hpp"
#include "Support/MainLoop.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

// Runs the application on the library and hands `body` the library window showing the item's
// detail.
void runShowingItem(const test::ViewModelLibrary& library, const std::string& itemID,
                    const std::function<void(KavennaApp&, MainWindow&, DetailPlaceholder&)>& body) {
  test::runApplicationOnLibrary(library.libraryURL(), [&](KavennaApp& app) {
    LibraryViewModel& viewModel = app.viewModel();
    ASSERT_TRUE(test::waitUntil([&] { return viewModel.hasLoaded(); }));
    MainWindow& window = app.showMainWindow();
    DetailPlaceholder& detail = window.contentView()->detailPane();
    viewModel.selectSmartFolder(SmartFolder::all);
    viewModel.setSelectedItemID(itemID);
    ASSERT_TRUE(test::waitUntil([&] { return detail.itemDetail() && detail.isUpToDate(); }));
    body(app, window, detail);
  });
}

// Types `text` into the shown item's note and selects nothing, so that only the draft holds
// the note; false when the pane did not go.
bool leaveATypedNote(LibraryViewModel& viewModel, DetailPlaceholder& detail,
                     const std::string& text) {
  detail.itemDetail()->noteSection().editor().get_buffer()->set_text(text);
  viewModel.setSelectedItemID(std::nullopt);
  return test::waitUntil([&] { return detail.itemDetail() == nullptr; });
}

// Quits through the menu's command (Ctrl+Q) or closes the library window.
void quitOrClose(KavennaApp& app, MainWindow& window, bool quitting) {
  if (quitting) {
    app.activate_action("quit");
  } else {
    window.close();
  }
}

// Whether the quit or the close went ahead.
bool wentAhead(const KavennaApp& app, const MainWindow& window, bool quitting) {
  return quitting ? app.quitWentAhead() : !window.get_visible();
}

// Quitting (the menu's command, Ctrl+Q) or closing the library window while a note typed into the
// item detail is not saved asks first; each answer does what it says, and with no unsaved note
// nothing is asked.
TEST(KavennaAppUnsavedNotes, QuittingOrClosingAsksBeforeATypedNoteIsLost) {
  enum class Answer { save, discard, cancel };
  struct Case {
    const char* name;
    bool quitting;
    bool typesANote;
    Answer answer;
  };
  const Case cases[] = {
      {"quit, save", true, true, Answer::save},
      {"quit, discard", true, true, Answer::discard},
      {"quit, cancel", true, true, Answer::cancel},
      {"close, save", false, true, Answer::save},
      {"close, discard", false, true, Answer::discard},
      {"close, cancel", false, true, Answer::cancel},
      {"quit with no note typed", true, false, Answer::cancel},
      {"close with no note typed", false, false, Answer::cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    const ItemMetadata item = library.add({.url = "https://a.example/page", .title = "Page"});
    const std::string path = *item.captures.back().path;
    runShowingItem(library, item.id, [&](KavennaApp& app, MainWindow& window,
                                         DetailPlaceholder& detail) {
      LibraryViewModel& viewModel = app.viewModel();
      // Another item chosen keeps the draft; the question still comes.
      if (c.typesANote) ASSERT_TRUE(leaveATypedNote(viewModel, detail, "Typed, not saved"));

      quitOrClose(app, window, c.quitting);
      const auto proceeded = [&] { return wentAhead(app, window, c.quitting); };
      if (!c.typesANote) {
        EXPECT_TRUE(proceeded());
        EXPECT_EQ(app.unsavedNoteQuestion(), nullptr);
        return;
      }
      ASSERT_NE(app.unsavedNoteQuestion(), nullptr);
      EXPECT_FALSE(proceeded());
      EXPECT_EQ(app.unsavedNoteQuestion()->property_text().get_value().raw(),
                KVNLocalization::text(c.quitting ? "終了する前にメモを保存しますか？"
                                                 : "閉じる前にメモを保存しますか？"));
      const int response = c.answer == Answer::save      ? GTK_RESPONSE_OK
                           : c.answer == Answer::discard ? 1
                                                         : GTK_RESPONSE_CANCEL;
      app.unsavedNoteQuestion()->response(response);
      if (c.answer == Answer::cancel) {
        test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_FALSE(proceeded());
        EXPECT_TRUE(detail.hasNoteDrafts());
        EXPECT_EQ(library.store().loadItem(item.id).captures.back().note, std::nullopt);
        return;
      }
      ASSERT_TRUE(test::waitUntil(proceeded));
      EXPECT_FALSE(detail.hasNoteDrafts());
      EXPECT_EQ(library.store().loadItem(item.id).captures.back().note,
                c.answer == Answer::save ? std::optional<std::string>("Typed, not saved")
                                         : std::nullopt);
      if (c.quitting) return;
      // Shown again, the detail shows the note as the library keeps it.
      app.showMainWindow();
      viewModel.setSelectedItemID(item.id);
      ASSERT_TRUE(test::waitUntil([&] { return detail.itemDetail() && detail.isUpToDate(); }));
      EXPECT_EQ(detail.itemDetail()->noteSection().generationNoteText(),
                c.answer == Answer::save ? "Typed, not saved" : "");
      ASSERT_EQ(library.store().loadItem(item.id).captures.back().path, path);
    });
  }
}

// "Save" answered at quit or close goes on only once the note itself was written: a record
// that cannot be read or a generation gone keeps the draft and the window, with a message
// saying why, and an error of something else published while the note is saved does not
// hold the program back.
TEST(KavennaAppUnsavedNotes, SavingAtQuitOrCloseGoesOnOnlyOnceTheNoteIsWritten) {
  enum class Trouble { none, recordUnreadable, generationGone, unrelatedError };
  struct Case {
    const char* name;
    bool quitting;
    Trouble trouble;
  };
  const Case cases[] = {
      {"quit, saved", true, Trouble::none},
      {"quit, record unreadable", true, Trouble::recordUnreadable},
      {"quit, generation gone", true, Trouble::generationGone},
      {"quit, unrelated error meanwhile", true, Trouble::unrelatedError},
      {"close, saved", false, Trouble::none},
      {"close, record unreadable", false, Trouble::recordUnreadable},
      {"close, generation gone", false, Trouble::generationGone},
      {"close, unrelated error meanwhile", false, Trouble::unrelatedError},
  };
  const std::string typed = "Typed, not saved";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    // An earlier generation keeps the item when the noted one is deleted.
    const ItemMetadata item = library.add(
        {.url = "https://a.example/page", .earlierCaptures = 1, .title = "Page"});
    const std::string path = *item.captures.back().path;
    runShowingItem(library, item.id, [&](KavennaApp& app, MainWindow& window,
                                         DetailPlaceholder& detail) {
      LibraryViewModel& viewModel = app.viewModel();
      ASSERT_TRUE(leaveATypedNote(viewModel, detail, typed));
      ASSERT_TRUE(detail.hasNoteDrafts());

      // The library changes behind the window's back.
      if (c.trouble == Trouble::recordUnreadable) {
        test::writeText(library.store().metadataURL(item.id), "{ not a record");
      } else if (c.trouble == Trouble::generationGone) {
        library.store().deleteGeneration(item.id, path);
      }

      quitOrClose(app, window, c.quitting);
      ASSERT_NE(app.unsavedNoteQuestion(), nullptr);
      app.unsavedNoteQuestion()->response(GTK_RESPONSE_OK);
      if (c.trouble == Trouble::unrelatedError) {
        viewModel.setErrorMessage("Something else failed");
      }
      const auto proceeded = [&] { return wentAhead(app, window, c.quitting); };

      if (c.trouble == Trouble::none || c.trouble == Trouble::unrelatedError) {
        ASSERT_TRUE(test::waitUntil(proceeded));
        EXPECT_FALSE(detail.hasNoteDrafts());
        EXPECT_EQ(library.store().loadItem(item.id).captures.back().note, typed);
        return;
      }
      const std::string why =
          c.trouble == Trouble::recordUnreadable
              ? KVNLocalization::text(
                    "世代メモを保存できません。アイテムの記録を読み込めません: %@", {""})
              : KVNLocalization::text(
                    "世代メモを保存できません。この世代はライブラリにもうありません。");
      const auto saysWhy = [&] {
        const std::optional<std::string>& message = viewModel.errorMessage();
        return message && message->starts_with(why);
      };
      ASSERT_TRUE(test::waitUntil([&] { return saysWhy() || proceeded(); }));
      EXPECT_FALSE(proceeded());
      EXPECT_TRUE(detail.hasNoteDrafts());
      EXPECT_TRUE(saysWhy()) << viewModel.errorMessage().value_or("no message");
    });
  }
}

// A note typed on after "Save" was answered, while the note was being written, is not lost
// with the note saved: it stays as a draft, and the question comes again before the program
// quits or the window closes.
TEST(KavennaAppUnsavedNotes, ANoteTypedOnWhileItIsSavedIsAskedAboutAgain) {
  struct Case {
    const char* name;
    bool quitting;
  };
  const Case cases[] = {{"quit", true}, {"close", false}};
  const std::string saved = "Typed first";
  const std::string typedOn = "Typed first, and then more";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    const ItemMetadata item = library.add({.url = "https://a.example/page", .title = "Page"});
    runShowingItem(library, item.id, [&](KavennaApp& app, MainWindow& window,
                                         DetailPlaceholder& detail) {
      Gtk::TextView& editor = detail.itemDetail()->noteSection().editor();
      editor.get_buffer()->set_text(saved);
      ASSERT_TRUE(detail.hasNoteDrafts());
      quitOrClose(app, window, c.quitting);
      ASSERT_NE(app.unsavedNoteQuestion(), nullptr);
      app.unsavedNoteQuestion()->response(GTK_RESPONSE_OK);
      // The save is written on the edit worker and reports on a later turn of the main loop,
      // which has not run since the answer.
      editor.get_buffer()->set_text(typedOn);
      const auto proceeded = [&] { return wentAhead(app, window, c.quitting); };
      ASSERT_TRUE(test::waitUntil([&] {
        return app.unsavedNoteQuestion() != nullptr || proceeded();
      }));
      EXPECT_FALSE(proceeded());
      ASSERT_NE(app.unsavedNoteQuestion(), nullptr);
      EXPECT_EQ(library.store().loadItem(item.id).captures.back().note, saved);
      EXPECT_TRUE(detail.hasNoteDrafts());
      ASSERT_NE(detail.itemDetail(), nullptr);
      EXPECT_EQ(detail.itemDetail()->noteSection().generationNoteText(), typedOn);

      app.unsavedNoteQuestion()->response(GTK_RESPONSE_OK);
      ASSERT_TRUE(test::waitUntil(proceeded));
      EXPECT_FALSE(detail.hasNoteDrafts());
      EXPECT_EQ(library.store().loadItem(item.id).captures.back().note, typedOn);
    });
  }
}

}  // namespace
}  // namespace kvn
