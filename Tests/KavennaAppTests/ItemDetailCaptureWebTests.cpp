// The detail pane while the browse-and-capture window captures the item it shows: the real
// library window and the real capture window under Xvfb, the page served by a loopback server.

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KavennaApp/ItemDetail/ItemDetailActionsView.hpp"
#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/LibraryWindowFixture.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/MainLoop.hpp"
#include "Support/RecordingSoundPlayer.hpp"
#include "Support/TemporaryRuleListStore.hpp"
#include "Support/TestEgress.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;

ItemDetailActionsView& actionsOf(ItemDetailView& pane) {
  for (ItemDetailSection* section : pane.sections()) {
    if (auto* actions = dynamic_cast<ItemDetailActionsView*>(section)) return *actions;
  }
  throw std::logic_error("the pane has no action bar");
}

class ItemDetailCaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::initGtk();
    test::useTemporaryRuleListStore();
  }

  ItemDetailCaptureTest() {
    server_.route("/page", test::LoopbackResponse{
                               .body = "<!doctype html><title>page</title><p>A page to capture"});
  }

  void TearDown() override {
    controller_.reset();
    window_.reset();
    test::drainMainContext();
    EXPECT_TRUE(egress_.leaked().empty());
  }

  // The library window on an item of the served page, captured once before, and a capture
  // window controller on the library's settings.
  void open() {
    const std::string url = server_.url("/page");
    window_ = std::make_unique<test::LibraryWindowFixture>(test::LibraryWindowFixture::Options{
        .fill =
            [url](test::ViewModelLibrary& library) {
              const ItemMetadata item = library.add({.url = url});
              return std::map<std::string, std::string>{{"page", item.id}};
            },
        .prepare =
            [](UserDefaults& defaults) {
              AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pc, defaults);
            },
        .width = 1400,
        .height = 1000,
    });
    controller_ = std::make_unique<BrowseCaptureWindowController>(
        window_->defaults(), BrowseCaptureWindowController::Options{
                                 .egress = egress_.egress,
                                 .applyPageAppearance = [](CapturePageAppearance) {},
                                 .physicalMemory = [] { return std::uint64_t{64} << 30; },
                                 .sounds = sounds_,
                             });
  }

  test::LoopbackServer server_;
  test::TestEgress egress_{static_cast<std::uint16_t>(server_.port())};
  std::shared_ptr<test::RecordingSoundPlayer> sounds_ =
      std::make_shared<test::RecordingSoundPlayer>();
  std::unique_ptr<test::LibraryWindowFixture> window_;
  std::unique_ptr<BrowseCaptureWindowController> controller_;
};

TEST_F(ItemDetailCaptureTest, ACaptureWhileANoteIsTypedShowsTheBannerAndKeepsTheNote) {
  open();
  test::LibraryWindowFixture& window = *window_;
  const std::string url = server_.url("/page");
  window.viewModel().setSelectedItemID(window.id("page"));
  window.settle();
  ItemDetailView* pane = window.content().detailPane().itemDetail();
  ASSERT_NE(pane, nullptr);
  ASSERT_EQ(pane->item()->captures.size(), 1u);
  const std::string typedFor = *pane->item()->captures[0].path;
  Glib::RefPtr<Gtk::TextBuffer> note = pane->noteSection().editor().get_buffer();
  note->set_text("Typed before");

  controller_->open(window.viewModel(), url, std::nullopt);
  ASSERT_TRUE(test::waitUntil(
      [&] {
        BrowseModel* model = controller_->browser();
        return model && model->canCapture() && model->webPC().url() == url;
      },
      test::pageWait));
  controller_->captureLivePanes(false);
  // The user goes on typing while the capture runs.
  ASSERT_TRUE(test::waitUntil([&] { return controller_->isCapturing(); }));
  note->insert(note->end(), " and during");
  ASSERT_TRUE(test::waitUntil([&] { return controller_->window() == nullptr; }, 60s));
  window.settle();

  // The same pane shows the new generation's record, the banner and the note as typed, still
  // for the generation it was typed for.
  ASSERT_EQ(window.content().detailPane().itemDetail(), pane);
  ASSERT_EQ(window.stored("page").captures.size(), 2u);
  EXPECT_EQ(pane->item()->captures.size(), 2u);
  PostCaptureNextStepSection& banner = actionsOf(*pane).postCapture();
  EXPECT_TRUE(banner.get_visible());
  EXPECT_EQ(window.viewModel().recentlyCapturedItemID(),
            std::optional<std::string>(window.id("page")));
  EXPECT_EQ(pane->noteSection().generationNoteText(), "Typed before and during");
  ASSERT_NE(pane->displayGeneration(), nullptr);
  EXPECT_EQ(pane->displayGeneration()->path, typedFor);

  // The banner goes by itself once the highlight is over; the note stays.
  ASSERT_TRUE(test::waitUntil([&] { return !banner.get_visible(); }, 30s));
  EXPECT_EQ(window.viewModel().recentlyCapturedItemID(), std::nullopt);
  EXPECT_EQ(pane->noteSection().generationNoteText(), "Typed before and during");
  EXPECT_EQ(window.stored("page").captures[0].note, std::nullopt);
}

}  // namespace
}  // namespace kvn
