/*
 * Opens the application's social preview window on three made-up pages and hands it to the tour
 * with its scroller, so that a long preview is photographed in parts. Each row stores its item in
 * a library the three rows share, opens the preview on it, waits for the analysis and then for the
 * window's size. The window and view come from the application's controller, which the rows reuse.
 */
#include "SocialCardTourStates.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KavennaApp/SocialCards/SNSPreviewView.hpp"
#include "KavennaApp/SocialCards/SNSPreviewWindowController.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn::tour {

namespace {

// The size of the preview window in the tour's pictures: its default width, and tall enough
// for the header and X's two cards.
constexpr int previewWidth = 560;
constexpr int previewHeight = 800;

// The items of the pictures live in a library of their own, so the tour's library and its
// later states stay as they were. It goes when the application shuts down.
struct SocialScene {
  // The store lives inside the folder, so the folder is declared first: it exists before the store
  // opens and is removed after the store has gone.
  test::TemporaryDirectory folder;
  LibraryStore store{folder / "Social.library"};
};

std::unique_ptr<SocialScene>& socialScene() {
  static std::unique_ptr<SocialScene> scene;
  return scene;
}

SocialScene& scene(KavennaApp& app) {
  // The scene is made on first use and kept until shutdown, so the handler is connected once
  // without a separate flag.
  if (!socialScene()) {
    socialScene() = std::make_unique<SocialScene>();
    app.signal_shutdown().connect([] { socialScene().reset(); });
  }
  return *socialScene();
}

enum class Shown { full, noMetadata, findings };

ItemMetadata sceneItem(SocialScene& scene, Shown shown) {
  CaptureAttempt attempt = test::succeededAttempt(test::dateAt(1'700'000'000));
  switch (shown) {
    case Shown::full:
      attempt.title = "Spring collection — Kavenna Store";
      attempt.pageDescription = "The new spring collection is here: light jackets, linen shirts and more.";
      // The X title differs from the Open Graph title, so the picture shows which of them a card
      // used.
      attempt.ogp = OGPMetadata{
          .ogTitle = "Spring collection is here",
          .ogDescription = "Light jackets, linen shirts and sandals for the warmer days ahead.",
          .ogImage = "https://store.example.com/images/spring.jpg",
          .ogType = "website",
          .ogUrl = "https://store.example.com/spring",
          .twitterCard = "summary_large_image",
          .twitterTitle = "Spring collection is here (X)"};
      attempt.ogImageData = test::FixtureImage::badgePNG(1200, 630, {46, 110, 180});
      return scene.store.ingest("https://store.example.com/spring", attempt);
    case Shown::noMetadata:
      attempt.title = "Plain page without metadata";
      // Marks the metadata as not read, which is a different case from a page that was read and
      // has none.
      attempt.metaFetched = false;
      attempt.bodyText.reset();
      return scene.store.ingest("https://plain.example.org/page", attempt);
    case Shown::findings:
      attempt.title = "Blog post with <b>markup</b> in its title";
      attempt.pageDescription = std::string(
          "A meta description that goes on and on about the post, the author, the weather and "
          "everything else that came to mind while writing it, far past what a card shows.");
      // There is no ogTitle and no ogImage here, and the card type is written "Summary" where the
      // defined value is lowercase.
      attempt.ogp = OGPMetadata{.ogDescription = "Short description.",
                                .ogUrl = "https://blog.example.net/post",
                                .twitterCard = "Summary"};
      return scene.store.ingest("https://blog.example.net/post", attempt);
  }
  return {};
}

TourState::Shot socialPreview(KavennaApp& app, Shown shown) {
  // From here on the name means this reference and hides the function socialScene().
  SocialScene& socialScene = scene(app);
  const ItemMetadata item = sceneItem(socialScene, shown);
  SNSPreviewWindowController& controller = app.socialPreviewWindowController();
  controller.open(item, SNSPreviewWindowController::ogImageFile(item, socialScene.store));
  Gtk::Window* window = controller.window();
  SNSPreviewView* view = controller.view();
  // An empty shot makes the tour report the state as not reached.
  if (!window || !view) return {};
  test::waitUntil([&] { return !view->isAnalysing(); });
  // A size set before the window has its first allocation is lost to the size it opens at.
  test::waitUntil([&] { return window->get_mapped() && window->get_width() > 0; });
  window->set_default_size(previewWidth, previewHeight);
  // The result is not checked: if the size is never reached, the window is photographed at the
  // size it has.
  test::waitUntil([&] {
    return window->get_width() == previewWidth && window->get_height() == previewHeight;
  });
  return {.window = window, .pagedScroller = &view->scroller()};
}

}  // namespace

std::vector<TourState> socialCardTourStates() {
  return {
      {"social-preview", [](KavennaApp& app) { return socialPreview(app, Shown::full); }},
      {"social-preview-no-metadata",
       [](KavennaApp& app) { return socialPreview(app, Shown::noMetadata); }},
      {"social-preview-findings",
       [](KavennaApp& app) { return socialPreview(app, Shown::findings); }},
  };
}

}  // namespace kvn::tour
