/*
 * Builds, re-targets, sizes and takes down the one capture window together with its browse model
 * and view. A request enters through open, which either builds the three or points the existing
 * ones at another page; the view's actions come back through a weak handle to the controller. The
 * model is made before the view that refers to it, and teardown releases them in the opposite
 * order. Each way of closing ends in tearDown, which first cancels a running capture and then
 * empties the members, so the next open starts afresh.
 */
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"

#include <utility>

#include <glibmm/main.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseLogin/BrowseLoginAuthentication.hpp"
#include "KavennaApp/BrowseLogin/HTTPAuthPromptCoordinator.hpp"
#include "KavennaApp/BrowseWindow/BrowseCaptureView.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppLog.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Widgets/FrameMemory.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "KavennaApp/Widgets/InitialWindowSize.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/Logger.hpp"

namespace kvn {

BrowseCaptureWindowController::BrowseCaptureWindowController(UserDefaults& defaults)
    : BrowseCaptureWindowController(defaults, Options()) {}

BrowseCaptureWindowController::BrowseCaptureWindowController(UserDefaults& defaults,
                                                             Options options)
    : defaults_(defaults), options_(std::move(options)) {}

// The widgets are released at once here, without waiting for a later turn of the main loop.
BrowseCaptureWindowController::~BrowseCaptureWindowController() { tearDown(false); }

void BrowseCaptureWindowController::open(LibraryViewModel& viewModel,
                                         const std::optional<std::string>& initialURL,
                                         const std::optional<std::string>& message) {
  // The gate comes before any change, so a refused request leaves an open window and its target as
  // they were.
  if (!viewModel.ensureWritableForIngest()) return;
  viewModel_ = &viewModel;
  std::optional<std::string> startURL;
  if (initialURL) {
    // Only the page to capture is trimmed: " a.example " is kept as "a.example". Text of nothing
    // but spaces leaves no page to capture, yet still goes to the address field below.
    const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(*initialURL);
    if (!trimmed.empty()) startURL = std::string(trimmed);
  }
  AppLog::capture().info(KVNLocalization::text(
      "確認して取り込み: ウインドウを開きます: %@",
      {startURL ? LogPrivacy::url(*startURL) : KVNLocalization::text("(URLなし)")}));

  if (window_) {
    fitWindowToWorkarea();
    window_->present();
    // The start URL has to stay put during a capture, because originItem reads it afterwards to
    // decide which item may be deleted.
    if (isCapturing_) {
      browser_->setQueuedMessage(
          KVNLocalization::text(
              "取り込み中のため対象を切り替えられません。取り込みの完了後にもう一度お試しください。"),
          BrowseMessageKind::warning);
      return;
    }
    browser_->setCaptureStartURL(startURL);
  } else {
    buildWindow(startURL);
  }
  // The address field shows the text as it came, and loading reads it as typed text.
  if (initialURL) {
    browser_->setURLText(*initialURL);
    browser_->load(*initialURL);
  }
  if (message) browser_->setQueuedMessage(*message, BrowseMessageKind::success);
}

void BrowseCaptureWindowController::buildWindow(const std::optional<std::string>& startURL) {
  HTTPAuthPromptCoordinator& coordinator =
      options_.coordinator ? *options_.coordinator : HTTPAuthPromptCoordinator::shared();
  BrowseModel::Configuration configuration;
  configuration.widthMode = AppSettings::captureWidthMode(defaults_);
  configuration.pageAppearance = AppSettings::capturePageAppearance(defaults_);
  configuration.egress = options_.egress;
  configuration.applyPageAppearance = options_.applyPageAppearance;
  configuration.authenticate = BrowseLoginAuthentication::handler(coordinator);
  configuration.rememberTypedCredential =
      BrowseLoginAuthentication::typedCredentialHandler(coordinator);
  browser_ = std::make_shared<BrowseModel>(std::move(configuration));
  browser_->setCaptureStartURL(startURL);

  // The callbacks hold this weak handle instead of the controller itself, and each locks it before
  // use, so a call that arrives after the controller is gone does nothing or answers false.
  const std::weak_ptr<BrowseCaptureWindowController*> weak = self_;
  view_ = std::make_unique<BrowseCaptureView>(
      *browser_,
      BrowseCaptureView::Callbacks{
          .onCapture =
              [weak](bool deleteOriginItemAfterSuccess) {
                if (const auto self = weak.lock()) {
                  (*self)->captureLivePanes(deleteOriginItemAfterSuccess);
                }
              },
          .onCancelCapture =
              [weak] {
                if (const auto self = weak.lock()) (*self)->cancelCapture();
              },
          .canDeleteOriginItem =
              [weak] {
                const auto self = weak.lock();
                return self && (*self)->originItemForDeletion() != nullptr;
              },
          .isOriginItemWaiting =
              [weak] {
                const auto self = weak.lock();
                const LibraryItem origin = self ? (*self)->originItem() : nullptr;
                return origin && origin->isCaptureWaiting();
              },
      });

  window_ = std::make_unique<Gtk::Window>();
  window_->set_title(KVNLocalization::text("確認して取り込み"));
  window_->set_size_request(BrowseCaptureWindowSize::minimumWidth,
                            BrowseCaptureWindowSize::minimumHeight);
  // The window is not one of the application's, which keeps the frame memory of those.
  keepFrameMemoryInPlace(*window_);
  window_->set_child(*view_);
  // Wide enough for the shown panes where the screen allows, measured in the window.
  const BrowseCaptureWindowSize workarea = targetWorkarea();
  // The needed width is asked of the view's pane strip, so the view has to exist before the window
  // can be sized.
  const BrowseCaptureWindowSize wanted =
      BrowseCaptureWindowSize::initial(workarea, view_->paneStrip().neededWidth());
  const InitialWindowSize size = InitialWindowSize::fitted(
      {wanted.width, wanted.height}, MonitorWorkarea{workarea.width, workarea.height});
  window_->set_default_size(size.width, size.height);
  // Closing goes through the controller, which releases the window with its model.
  window_->signal_close_request().connect(
      [weak] {
        if (const auto self = weak.lock()) (*self)->tearDown(true);
        return true;
      },
      false);
  window_->present();
}

void BrowseCaptureWindowController::activateApplicationAndBringCaptureToFront() {
  const std::weak_ptr<BrowseCaptureWindowController*> weak = self_;
  // The window is looked up when the idle callback runs, since it may have been closed or replaced
  // after the request.
  Glib::signal_idle().connect_once([weak] {
    const auto self = weak.lock();
    if (!self || !(*self)->window_) return;
    (*self)->fitWindowToWorkarea();
    (*self)->window_->present();
  });
}

void BrowseCaptureWindowController::closeWindow() { tearDown(false); }

std::optional<std::string> BrowseCaptureWindowController::captureStartURL() const {
  return browser_ ? browser_->state().captureStartURL : std::nullopt;
}

// The monitor showing the window is preferred, then the one a new window would get, then a fixed
// size for an unknown screen. It also works before the window exists, when a null pointer is
// passed.
BrowseCaptureWindowSize BrowseCaptureWindowController::targetWorkarea() const {
  std::optional<MonitorWorkarea> area = MonitorWorkarea::showing(window_.get());
  if (!area) area = MonitorWorkarea::forNewWindow();
  if (!area) return BrowseCaptureWindowSize::unknownWorkarea();
  return {.width = area->width, .height = area->height};
}

void BrowseCaptureWindowController::fitWindowToWorkarea() {
  if (!window_) return;
  BrowseCaptureWindowSize current;
  // An unmapped window has no allocated size to read yet, so its default size stands in.
  if (window_->get_mapped()) {
    current = {.width = window_->get_width(), .height = window_->get_height()};
  } else {
    window_->get_default_size(current.width, current.height);
  }
  const BrowseCaptureWindowSize fitted =
      BrowseCaptureWindowSize::fitted(current, targetWorkarea());
  // A size that already fits is left alone, which keeps what the user chose by resizing.
  if (fitted != current) window_->set_default_size(fitted.width, fitted.height);
}

// Calling this again is harmless: after closeWindow, the destructor finds no pipelines and no
// window and stops at the window test. The capture state is cleared before that test, so it is
// reset even without a window.
void BrowseCaptureWindowController::tearDown(bool later) {
  if (captureTask_) captureTask_->cancel();
  for (const auto& pipeline : activePipelines_) pipeline->cancelActiveCapture();
  activePipelines_.clear();
  captureTask_.reset();
  isCapturing_ = false;
  if (!window_) return;
  // Observations end while the model is still in place, before the view that shows it is released.
  browser_->invalidateObservations();
  // The window goes first, then the view it shows, then the model the view reads.
  std::shared_ptr<Gtk::Window> window = std::move(window_);
  std::shared_ptr<BrowseCaptureView> view = std::move(view_);
  // A capture task still running holds the model until it ends.
  std::shared_ptr<BrowseModel> browser = std::move(browser_);
  // Hiding takes the window off the screen now, although its widgets may live until a later turn.
  window->hide();
  if (!later) {
    window.reset();
    view.reset();
    browser.reset();
    return;
  }
  // The window is closing inside one of its own signals; it is released after them.
  afterThisSignal([window, view, browser]() mutable {
    // The explicit resets fix the order, because C++ does not specify in which order a closure
    // destroys its captures.
    window.reset();
    view.reset();
    browser.reset();
  });
}

}  // namespace kvn
