#include <gtest/gtest.h>

#include <memory>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/GIFExportProgress.hpp"
#include "KavennaApp/MainWindow/GIFExportProgressSheet.hpp"
#include "Support/LibraryWindowFixture.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn {
namespace {

using KVNLocalization::text;

// The main window shows the sheet while the view model holds a GIF export: frames and bar once
// the total is known, the note and the cancel button; only the export's end closes it.
TEST(GIFExportProgressSheet, ShowsTheFramesAndCancelsOnceUntilTheExportEnds) {
  test::LibraryWindowFixture fixture({});
  LibraryViewModel& model = fixture.viewModel();
  const auto progress = std::make_shared<GIFExportProgress>();
  int stops = 0;
  progress->setTask([&] { ++stops; });
  model.setGIFExportProgress(progress);
  ASSERT_TRUE(test::waitUntil([&] {
    return fixture.content().gifExportSheet() && fixture.content().gifExportSheet()->get_mapped();
  }));
  GIFExportProgressSheet& sheet = *fixture.content().gifExportSheet();
  EXPECT_TRUE(sheet.get_modal());
  EXPECT_EQ(sheet.get_transient_for(), &fixture.window());
  EXPECT_EQ(sheet.title().get_text().raw(), text("GIFを書き出しています"));
  // No total yet: the small spinner instead of the bar.
  EXPECT_FALSE(sheet.bar().get_parent()->get_visible());
  EXPECT_TRUE(sheet.waitingSpinner().get_visible());

  progress->report(120, 300);
  EXPECT_TRUE(sheet.bar().get_parent()->get_visible());
  EXPECT_FALSE(sheet.waitingSpinner().get_visible());
  EXPECT_DOUBLE_EQ(sheet.bar().get_fraction(), 0.4);
  EXPECT_EQ(sheet.frameText().get_text().raw(), text("%lld / %lld フレーム",
                                               {std::int64_t{120}, std::int64_t{300}}));
  EXPECT_EQ(sheet.note().get_text().raw(), text("動画の長さによって数十秒かかることがあります。"));
  EXPECT_EQ(sheet.cancelButton().get_label().raw(), text("キャンセル"));
  EXPECT_FALSE(sheet.cancellingRow().get_visible());
  EXPECT_TRUE(test::waitUntilSettled(sheet));
  test::TemporaryDirectory pictures;
  EXPECT_TRUE(test::saveWindowPNG(sheet, pictures / "gif-export-progress.png"));

  // The window's close does not close it.
  sheet.close();
  test::drainMainContext();
  EXPECT_TRUE(sheet.get_visible());

  g_signal_emit_by_name(sheet.cancelButton().gobj(), "clicked");
  g_signal_emit_by_name(sheet.cancelButton().gobj(), "clicked");
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(progress->isCancelling());
  EXPECT_FALSE(sheet.cancelButton().get_sensitive());
  EXPECT_TRUE(sheet.cancellingRow().get_visible());
  EXPECT_TRUE(fixture.content().gifExportSheet());

  progress->finishCancelled(&model);
  ASSERT_TRUE(test::waitUntil([&] { return !fixture.content().gifExportSheet(); }));
  EXPECT_FALSE(model.warningMessage());
}

}  // namespace
}  // namespace kvn
