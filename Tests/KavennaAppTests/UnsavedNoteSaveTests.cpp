#include <gtest/gtest.h>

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
    test::runApplicationOnLibrary(library.libraryURL(), [&](KavennaApp& app) {
      LibraryViewModel& viewModel = app.viewModel();
      ASSERT_TRUE(test::waitUntil([&] { return viewModel.hasLoaded(); }));
      MainWindow& window = app.showMainWindow();
      viewModel.selectSmartFolder(SmartFolder::all);
      viewModel.setSelectedItemID(item.id);
      DetailPlaceholder& detail = window.contentView()->detailPane();
      ASSERT_TRUE(test::waitUntil([&] { return detail.itemDetail() && detail.isUpToDate(); }));
      detail.itemDetail()->noteSection().editor().get_buffer()->set_text(typed);
      viewModel.setSelectedItemID(std::nullopt);
      ASSERT_TRUE(test::waitUntil([&] { return detail.itemDetail() == nullptr; }));
      ASSERT_TRUE(detail.hasNoteDrafts());

      // The library changes behind the window's back.
      if (c.trouble == Trouble::recordUnreadable) {
        test::writeText(library.store().metadataURL(item.id), "{ not a record");
      } else if (c.trouble == Trouble::generationGone) {
        library.store().deleteGeneration(item.id, path);
      }

      if (c.quitting) {
        app.activate_action("quit");
      } else {
        window.close();
      }
      ASSERT_NE(app.unsavedNoteQuestion(), nullptr);
      app.unsavedNoteQuestion()->response(GTK_RESPONSE_OK);
      if (c.trouble == Trouble::unrelatedError) {
        viewModel.setErrorMessage("Something else failed");
      }
      const auto proceeded = [&] {
        return c.quitting ? app.quitWentAhead() : !window.get_visible();
      };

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

}  // namespace
}  // namespace kvn
