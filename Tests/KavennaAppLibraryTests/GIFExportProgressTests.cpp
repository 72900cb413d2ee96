#include <gtest/gtest.h>

#include <memory>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/GIFExportProgress.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

TEST(GIFExportProgress, FractionAndReportedCounts) {
  struct Case {
    const char* name;
    std::int64_t completed, total;
    std::int64_t shownCompleted, shownTotal;
    double fraction;
  };
  const Case cases[] = {
      {"no total yet", 0, 0, 0, 0, 0.0},
      {"part way", 120, 300, 120, 300, 0.4},
      {"done", 300, 300, 300, 300, 1.0},
      {"more than the total is clamped", 310, 300, 300, 300, 1.0},
      {"negative counts", -5, -1, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GIFExportProgress progress;
    progress.report(c.completed, c.total);
    EXPECT_EQ(progress.completedFrames(), c.shownCompleted);
    EXPECT_EQ(progress.totalFrames(), c.shownTotal);
    EXPECT_DOUBLE_EQ(progress.fractionCompleted(), c.fraction);
  }
  // Set directly, a count above the total still gives a whole bar.
  GIFExportProgress progress;
  progress.setTotalFrames(300);
  progress.setCompletedFrames(301);
  EXPECT_DOUBLE_EQ(progress.fractionCompleted(), 1.0);
  EXPECT_FALSE(GIFExportProgress().id() == progress.id());
}

TEST(GIFExportProgress, CancelStopsTheTaskOnceAlsoWhenTheTaskComesLater) {
  int stops = 0;
  GIFExportProgress progress;
  progress.setTask([&] { ++stops; });
  progress.cancel();
  progress.cancel();
  EXPECT_TRUE(progress.isCancelling());
  EXPECT_EQ(stops, 1);

  // Cancelled before the export stored its task: the task is stopped as it is stored.
  int lateStops = 0;
  GIFExportProgress early;
  early.cancel();
  early.setTask([&] { ++lateStops; });
  EXPECT_EQ(lateStops, 1);

  // Released while it holds its task, a progress stops it; a detached one holds none.
  int releasedStops = 0;
  std::make_unique<GIFExportProgress>()->setTask([&] { ++releasedStops; });
  EXPECT_EQ(releasedStops, 1);
}

TEST(GIFExportProgress, OutcomesReachOnlyTheViewModelThatShowsThem) {
  test::ViewModelLibrary library;
  const auto model = library.open();
  const auto shown = std::make_shared<GIFExportProgress>();
  const auto other = std::make_shared<GIFExportProgress>();
  int stops = 0;
  other->setTask([&] { ++stops; });

  // Not the shown export: nothing is posted and the field stays.
  model->setGIFExportProgress(shown);
  other->complete(model.get(), "a.gif");
  other->fail(model.get(), "failed");
  EXPECT_EQ(model->gifExportProgress(), shown);
  EXPECT_FALSE(model->warningMessage());
  EXPECT_FALSE(model->errorMessage());
  // Detaching drops the task without stopping it.
  EXPECT_FALSE(other->hasTask());
  EXPECT_EQ(stops, 0);

  shown->complete(model.get(), "a.gif");
  EXPECT_FALSE(model->gifExportProgress());
  EXPECT_EQ(model->warningMessage(), KVNLocalization::text("GIF を書き出しました（%@）。", {"a.gif"}));

  // A second outcome of the detached progress posts nothing more.
  model->setWarningMessage(std::nullopt);
  shown->fail(model.get(), "late");
  EXPECT_FALSE(model->errorMessage());

  const auto failing = std::make_shared<GIFExportProgress>();
  model->setGIFExportProgress(failing);
  failing->fail(model.get(), "GIF の書き出しに失敗しました: x");
  EXPECT_EQ(model->errorMessage(), "GIF の書き出しに失敗しました: x");
  EXPECT_FALSE(model->gifExportProgress());

  const auto cancelled = std::make_shared<GIFExportProgress>();
  model->setGIFExportProgress(cancelled);
  model->setErrorMessage(std::nullopt);
  cancelled->finishCancelled(model.get());
  EXPECT_FALSE(model->gifExportProgress());
  EXPECT_FALSE(model->warningMessage());
  EXPECT_FALSE(model->errorMessage());

  // Without a view model nothing happens beyond the task.
  const auto orphan = std::make_shared<GIFExportProgress>();
  orphan->complete(nullptr, "a.gif");
  EXPECT_FALSE(orphan->hasTask());
}

}  // namespace
}  // namespace kvn
