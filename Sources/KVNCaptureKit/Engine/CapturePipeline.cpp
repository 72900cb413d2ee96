#include "KVNCaptureKit/Engine/CapturePipeline.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stop_token>
#include <utility>

#include <glib.h>

#include "KVNCaptureKit/Engine/CaptureHiddenWebView.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Engine/CaptureInputError.hpp"
#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CaptureJavaScriptValuePolicy.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/CaptureStitcher.hpp"
#include "KVNCaptureKit/Engine/CaptureStreamedEncoder.hpp"
#include "KVNCaptureKit/Engine/CaptureTimedWebView.hpp"
#include "KVNCaptureKit/Engine/CaptureWebViewCalls.hpp"
#include "KVNCaptureKit/Fetch/KVNLog.hpp"
#include "KVNCaptureKit/Fetch/MetaResourceDownloader.hpp"
#include "KVNCore/Records/CaptureScale.hpp"
#include "KVNCore/Capture/HTTPAuthCredentialStore.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest integer taken from a page's scroll position: what the value policy lets through.
constexpr std::int64_t maximumScrollPosition = 2147483647;
// How long a reveal step waits at most for the page's frames after its scroll, and how often it
// looks; frames come about every 16 ms on a page at work.
constexpr double revealFramesTimeoutSeconds = 3;
constexpr double revealFramesPollIntervalSeconds = 0.02;
// The attempt's scale range: a capture is never stored below plain resolution or above the
// largest scale any caller may use.
constexpr double minimumAttemptScale = 1;

// The guarded downloader of page resources. A plain function, so that the task it returns
// refers to nothing of the caller.
Task<std::optional<Bytes>> guardedDownload(std::optional<std::string> url) {
  return MetaResourceDownloader::download(std::move(url));
}

// The credential the user gave for a challenge's protection space during this run, when the
// challenge is a first HTTP Basic or Digest one.
std::optional<WebKitCredential> storedCredential(const WebKitAuthenticationChallenge& challenge) {
  std::string method = challenge.method;
  if (method == "basic") method = HTTPAuthCredentialStore::httpBasicMethod;
  if (method == "digest") method = HTTPAuthCredentialStore::httpDigestMethod;
  if (!HTTPAuthCredentialStore::isPromptableMethod(method) || challenge.previousFailureCount != 0) {
    return std::nullopt;
  }
  const HTTPAuthCredentialStore::Key key(
      challenge.protocolName.empty() ? std::nullopt : std::optional(challenge.protocolName),
      challenge.host, challenge.port, challenge.realm, method);
  const auto credential = HTTPAuthCredentialStore::shared().credential(key);
  if (!credential) return std::nullopt;
  return WebKitCredential{credential->user, credential->password};
}

// The WebKitGTK hidden web view with its own ephemeral network session.
std::shared_ptr<CaptureHiddenWebViewHost> makeWebKitHost() {
  auto host = std::make_shared<CaptureHiddenWebView>();
  host->credentialLookup = &storedCredential;
  return host;
}

CapturePipeline::HiddenWebViewHostFactory& defaultHostFactory() {
  static CapturePipeline::HiddenWebViewHostFactory factory = &makeWebKitHost;
  return factory;
}

CapturePipeline::MetaResourceDownload& defaultMetaResourceDownload() {
  static CapturePipeline::MetaResourceDownload download = &guardedDownload;
  return download;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::exception_ptr renderError() {
  return std::make_exception_ptr(CaptureInternalError(CaptureInternalError::Case::renderError));
}

[[noreturn]] void throwRenderError() {
  throw CaptureInternalError(CaptureInternalError::Case::renderError);
}

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Runs a script whose outcome does not matter.
Task<void> runIgnoringOutcome(CaptureWebView& webView, const std::string& script,
                              bool scheduleWhenCancelled = false) {
  co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, script, scheduleWhenCancelled);
}

Task<void> sleepIfPositive(double seconds) {
  if (seconds > 0) co_await CaptureWebViewCalls::sleep(seconds);
}

// The page's content height: a number, else renderError. Cancellation passes through.
Task<double> measureContentHeight(CaptureWebView& webView) {
  const ScriptValue value =
      co_await CaptureWebViewCalls::evaluateOrNone(CapturePageScripts::pageHeight, webView);
  if (!value || !value->is_number()) throwRenderError();
  co_return value->get<double>();
}

// Completes the encoding that took the page's rows while they were captured, on a worker; the
// encoder falls back on encoding the image afresh when the streamed rows are not its rows.
// Cancellation stops the worker, and the wait ends once the worker has let go of the image.
Task<std::optional<CaptureImageEncoder::EncodedImage>> finishStreamedEncoding(
    std::shared_ptr<CaptureStreamedEncoder> encoder, std::shared_ptr<const Bitmap> image,
    std::optional<PNGQuantizer::Quality> quantization) {
  auto cancellation = co_await currentCancellation();
  auto stop = std::make_shared<std::stop_source>();
  CancellationRegistration stopOnCancel(cancellation, [stop] { stop->request_stop(); });
  using Result = std::optional<CaptureImageEncoder::EncodedImage>;
  // Built before the co_await expression: GCC 12 destroys temporaries of such an expression
  // twice, which breaks captured shared pointers.
  std::function<Result(const CancellationState&)> work = [encoder, image, quantization,
                                                         stop](const CancellationState&) {
    return encoder->finish(*image, quantization, stop->get_token());
  };
  auto finishing = runOnWorker<Result>(std::move(work));
  Result result = co_await std::move(finishing);
  if (cancellation->isCancelled()) throw CancellationError();
  co_return result;
}

// Waits for the outcome of a task that was started on its own; its errors give none.
Task<std::optional<Bytes>> awaitDownload(std::shared_ptr<AsyncCallGate<std::optional<Bytes>>> source) {
  std::optional<Bytes> result;
  std::function<void(std::shared_ptr<AsyncCallGate<std::optional<Bytes>>>)> start =
      [source](auto gate) {
        source->install(
            [gate](Outcome<std::optional<Bytes>> outcome) { gate->resume(std::move(outcome)); });
      };
  auto download = awaitCallback<std::optional<Bytes>>(
      std::move(start), /*startWhenCancelled=*/true, /*cancellationEndsWait=*/false);
  try {
    result = co_await download;
  } catch (...) {
    result.reset();
  }
  co_return result;
}

// What the page image, the encoding and the metadata make of a succeeded attempt.
CaptureAttempt succeededAttempt(const CaptureImageEncoder::EncodedImage& encoded,
                                double widthPoints, bool truncated, const PageMetaResult& meta,
                                const std::optional<std::string>& webViewTitle,
                                std::optional<std::string> finalURL) {
  double scale = static_cast<double>(encoded.pixelWidth) / widthPoints;
  if (!std::isfinite(scale) || !(scale > 0)) {
    scale = minimumAttemptScale;
  } else {
    scale = std::clamp(scale, minimumAttemptScale, CaptureScale::maximumSafeValue);
  }
  CaptureAttempt attempt{.status = CaptureStatus::succeeded};
  attempt.imageData = encoded.data;
  attempt.format = encoded.format;
  attempt.pixelWidth = encoded.pixelWidth;
  attempt.pixelHeight = encoded.pixelHeight;
  attempt.scale = scale;
  attempt.truncated = truncated;
  attempt.title = meta.title ? meta.title : CapturePageScripts::boundedTitle(webViewTitle);
  attempt.finalURL = std::move(finalURL);
  attempt.capturedAt = now();
  attempt.metaFetched = meta.fetched;
  attempt.pageDescription = meta.description;
  attempt.ogp = meta.ogp;
  attempt.ogImageURL = meta.ogImageURL;
  attempt.faviconURL = meta.faviconURL;
  attempt.bodyText = meta.bodyText;
  return attempt;
}

// The encoded page image of a capture, and whether the page was cut at the height limit.
struct EncodedPage {
  CaptureImageEncoder::EncodedImage image;
  bool truncated = false;
};

// The step both roads end with. Stitches the page the web view shows, `contentHeight` points
// tall, at `width` points and the settings' output scale within their page-height limit; scales
// snapshots that came out larger down to the output width; encodes the image off the main
// thread with the settings' quantization. `logURL` names the page in the log. Throws
// renderError when nothing could be encoded.
Task<EncodedPage> stitchAndEncode(CaptureWebView& webView, double width, double viewportHeight,
                                  double contentHeight, CaptureSettings settings,
                                  CaptureTiming timing, std::string logURL,
                                  std::shared_ptr<CapturePhaseTimes> phaseTimes) {
  const double targetHeight =
      CapturePipeline::targetPageHeight(contentHeight, width, settings.maxPageHeight);
  const double scale = CapturePipeline::outputScale(settings.outputScale, width, targetHeight);
  const auto pixelWidth = std::max<std::int64_t>(1, std::llround(width * scale));
  // Rows of the page image become final while later tiles are captured: they are compressed
  // meanwhile, so little of the encoding is left after the last tile.
  auto streamed = std::make_shared<CaptureStreamedEncoder>(pixelWidth);
  CaptureStitchObserver observer{
      .rowsFinal = [streamed](const Bitmap& rows, std::int64_t firstRow,
                              std::int64_t endRow) { streamed->rowsFinal(rows, firstRow, endRow); },
      .rowsWithdrawn = [streamed] { streamed->withdrawRows(); },
      .phaseTimes = phaseTimes.get()};
  CaptureStitchedImage stitched = co_await CaptureStitcher::captureStitched(
      webView, pixelWidth, viewportHeight, targetHeight, scale, timing, width,
      settings.seamCorrection, std::move(observer));
  const bool truncated = contentHeight > targetHeight || stitched.truncated;
  std::shared_ptr<const Bitmap> image = std::make_shared<const Bitmap>(std::move(stitched.image));
  const auto downsampling = std::chrono::steady_clock::now();
  auto smaller = CaptureImageEncoder::downsampled(image, pixelWidth);
  phaseTimes->downsampleSeconds += secondsSince(downsampling);
  if (smaller) {
    image = std::move(smaller);
  } else {
    KVNLog::capture().error(
        KVNLocalization::text("目標画質へのダウンサンプルに失敗したため、スナップショットを元解像度"
                              "のまま保存します（scale はピクセル幅から動的に記録）: %@",
                              {LogPrivacy::url(logURL)}));
  }
  CaptureStitcher::warnIfLikelyBlankImage(*image, logURL);
  const auto encoding = std::chrono::steady_clock::now();
  auto encoded = co_await finishStreamedEncoding(streamed, image, settings.quantization);
  phaseTimes->encodeSeconds += secondsSince(encoding);
  if (!encoded) throwRenderError();
  co_return EncodedPage{.image = std::move(*encoded), .truncated = truncated};
}

// Whether a text without a scheme is still a URL reference (a relative one): no white space,
// no control characters and none of the characters a URL never holds unescaped.
bool isSchemelessReference(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
    if (std::string_view("<>\"{}|\\^`").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// Whether a text begins with a scheme and a colon.
bool hasSchemePrefix(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return false;
}

}  // namespace

// ---- Construction and configuration ----

CapturePipeline::CapturePipeline(std::shared_ptr<CaptureHiddenWebViewHost> hiddenWebViewHost,
                                 std::optional<CapturePageAppearance> pageAppearance)
    : metaResourceDownload(defaultMetaResourceDownload()),
      pageAppearance_(pageAppearance),
      hiddenWebViewHost_(std::move(hiddenWebViewHost)),
      lifetime_(std::make_shared<CapturePipeline*>(this)) {
  if (!hiddenWebViewHost_ && defaultHostFactory()) hiddenWebViewHost_ = defaultHostFactory()();
}

CapturePipeline::~CapturePipeline() {
  // Tasks that outlive the pipeline see it gone from here on.
  lifetime_.reset();
  auto continuation = std::move(captureContinuation_);
  const CaptureAttempt failed = makeFailedAttempt(FailureReason::renderError);
  if (watchdogTask_) watchdogTask_->cancel();
  if (pipelineTask_) pipelineTask_->cancel();
  if (hiddenWebViewHost_) {
    hiddenWebViewHost_->resumeNavigation(renderError());
    hiddenWebViewHost_->teardown();
  }
  if (continuation) continuation->resume(Outcome<CaptureAttempt>::success(failed));
}

void CapturePipeline::setDefaultHiddenWebViewHostFactory(HiddenWebViewHostFactory factory) {
  defaultHostFactory() = factory ? std::move(factory) : HiddenWebViewHostFactory(&makeWebKitHost);
}

void CapturePipeline::setDefaultMetaResourceDownload(MetaResourceDownload download) {
  defaultMetaResourceDownload() =
      download ? std::move(download) : MetaResourceDownload(&guardedDownload);
}

// ---- Policies ----

double CapturePipeline::effectiveMaxPageHeight(double maxPageHeight) {
  if (maxPageHeight > 0) return std::min(maxPageHeight, hardMaxPageHeight);
  return hardMaxPageHeight;
}

double CapturePipeline::targetPageHeight(double contentHeight) const {
  return targetPageHeight(contentHeight, captureWidthPoints_, settings_.maxPageHeight);
}

double CapturePipeline::targetPageHeight(double contentHeight, double widthPoints,
                                         double maxPageHeight) {
  const double limit = effectiveMaxPageHeight(maxPageHeight);
  const double width = std::isfinite(widthPoints) ? std::max(1.0, widthPoints) : 1.0;
  const double widthCap = std::max(1.0, std::min(std::floor(maximumCanvasArea / width),
                                                 hardMaxPageHeight));
  const double cap = std::min(widthCap, limit);
  if (std::isnan(contentHeight)) return 1;
  // std::round rounds halves away from zero.
  return std::min(std::max(1.0, std::round(contentHeight)), cap);
}

double CapturePipeline::scaledOverallTimeoutSeconds(double maxPageHeight) {
  // Each 900 points above 15,000 take about 2.4 s more to scroll and snapshot; 240 s is the most
  // any page may take.
  constexpr double baseHeight = 15000;
  constexpr double pointsPerStep = 900;
  constexpr double secondsPerStep = 2.4;
  constexpr double maximumSeconds = 240;
  const double limit = effectiveMaxPageHeight(maxPageHeight);
  if (limit <= baseHeight) return overallTimeoutSeconds;
  return std::min(maximumSeconds,
                  overallTimeoutSeconds + (limit - baseHeight) / pointsPerStep * secondsPerStep);
}

double CapturePipeline::liveOverallTimeoutSeconds(double maxPageHeight,
                                                  const CaptureTiming& timing) {
  const double reveal =
      static_cast<double>(std::max<std::int64_t>(1, timing.maxRevealSteps)) *
          std::max(0.0, timing.revealStepDelaySeconds) +
      std::max(0.0, timing.imageLoadTimeoutSeconds) +
      std::max(0.0, timing.scrollResetSettleSeconds);
  return scaledOverallTimeoutSeconds(maxPageHeight) + reveal;
}

double CapturePipeline::outputScale(double requestedScale, double widthPoints,
                                    double targetHeight) {
  double scale = CaptureScale::nearestAllowed(requestedScale);
  const double area = widthPoints * targetHeight;
  if (scale * scale * area > maximumCanvasArea) {
    const double balanced = CaptureScale::balanced;
    scale = scale > balanced && balanced * balanced * area <= maximumCanvasArea
                ? balanced
                : CaptureScale::standard;
  }
  return scale;
}

CaptureAttempt CapturePipeline::makeFailedAttempt(FailureReason reason) const {
  CaptureAttempt attempt{.status = CaptureStatus::failed, .failureReason = reason};
  if (webView_) {
    attempt.title = nonEmpty(webView_->title());
    attempt.finalURL = nonEmpty(webView_->url());
  }
  attempt.capturedAt = now();
  return attempt;
}

// ---- The capture scaffold ----

void CapturePipeline::finishCapture(CaptureAttempt attempt) {
  if (!captureContinuation_) return;
  auto continuation = std::move(captureContinuation_);
  captureContinuation_.reset();
  if (watchdogTask_) {
    watchdogTask_->cancel();
    watchdogTask_.reset();
  }
  continuation->resume(Outcome<CaptureAttempt>::success(std::move(attempt)));
}

void CapturePipeline::cancelActiveCapture() {
  if (pipelineTask_) pipelineTask_->cancel();
  failNavigation();
  finishCapture(makeFailedAttempt(FailureReason::renderError));
}

void CapturePipeline::prepareHiddenWebView(ResponsiveWidth width, const CaptureSettings& settings) {
  if (isCapturing_ || !hiddenWebViewHost_) return;
  hiddenWebViewHost_->prepareWebView(settings.widths.points(width), hiddenWebViewInitialHeight,
                                     settings.outputScale);
}

bool CapturePipeline::hasPreparedHiddenWebView() const {
  return hiddenWebViewHost_ && hiddenWebViewHost_->hasPreparedWebView();
}

void CapturePipeline::prepareHiddenWebViewWhenIdle(ResponsiveWidth width, CaptureSettings settings) {
  struct Pending {
    std::weak_ptr<CapturePipeline*> pipeline;
    ResponsiveWidth width;
    CaptureSettings settings;
  };
  // Idle priority: a caller that starts its next capture as soon as it has this one's attempt
  // gets there first, and that capture makes its own view rather than taking one not yet ready.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        const auto* pending = static_cast<const Pending*>(data);
        if (const auto pipeline = pending->pipeline.lock()) {
          (*pipeline)->prepareHiddenWebView(pending->width, pending->settings);
        }
        return G_SOURCE_REMOVE;
      },
      new Pending{lifetime_, width, std::move(settings)},
      [](gpointer data) { delete static_cast<Pending*>(data); });
}

void CapturePipeline::cancelledByCaller() {
  if (pipelineTask_) pipelineTask_->cancel();
  failNavigation();
  finishCapture(makeFailedAttempt(FailureReason::renderError));
}

void CapturePipeline::failNavigation() {
  if (webView_ && hiddenWebViewHost_) hiddenWebViewHost_->resumeNavigation(renderError());
}

void CapturePipeline::watchdogExpired(Road road) {
  if (road == Road::url) failNavigation();
  finishCapture(makeFailedAttempt(FailureReason::renderError));
  if (road == Road::live && pipelineTask_) pipelineTask_->cancel();
}

namespace {

Task<void> sleepThen(std::chrono::nanoseconds duration, std::function<void()> action) {
  co_await sleepFor(duration);
  action();
}

}  // namespace

void CapturePipeline::startWatchdog(Road road) {
  const double seconds = waits.watchdogSeconds.value_or(
      road == Road::live ? liveOverallTimeoutSeconds(settings_.maxPageHeight, waits.timing)
                         : scaledOverallTimeoutSeconds(settings_.maxPageHeight));
  // Whole nanoseconds; a day bounds the conversion.
  const double clamped = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, 86400.0);
  const auto duration = std::chrono::nanoseconds(static_cast<std::int64_t>(clamped * 1e9));
  std::weak_ptr<CapturePipeline*> weak = lifetime_;
  auto state = CancellationState::make();
  watchdogTask_ = state;
  sleepThen(duration, [weak, state, road] {
    auto pipeline = weak.lock();
    // A watchdog cancelled while its timer fired belongs to a capture that has ended.
    if (!pipeline || state->isCancelled()) return;
    (*pipeline)->watchdogExpired(road);
  }).start({}, state);
}

Task<CaptureAttempt> CapturePipeline::runCapture(Road road,
                                                 std::function<Task<CaptureAttempt>()> makeSteps) {
  std::weak_ptr<CapturePipeline*> weak = lifetime_;
  auto callerCancellation = co_await currentCancellation();
  auto finished = std::make_shared<bool>(false);
  // The caller's cancellation may arrive on any thread; the follow-up runs on the main thread and
  // does nothing once this capture has ended.
  CancellationRegistration onCancel(callerCancellation, [weak, finished] {
    postToMainContext([weak, finished] {
      if (*finished) return;
      if (auto pipeline = weak.lock()) (*pipeline)->cancelledByCaller();
    });
  });
  std::function<void(std::shared_ptr<AsyncCallGate<CaptureAttempt>>)> start =
      [this, road, weak, &makeSteps](std::shared_ptr<AsyncCallGate<CaptureAttempt>> gate) {
        captureContinuation_ = gate;
        startWatchdog(road);
        auto state = CancellationState::make();
        pipelineTask_ = state;
        makeSteps().start(
            [weak, gate](Outcome<CaptureAttempt> outcome) {
              auto pipeline = weak.lock();
              if (!pipeline) return;
              CapturePipeline& self = **pipeline;
              // Only this capture's continuation may be finished by its steps.
              if (self.captureContinuation_ != gate) return;
              if (outcome.error) {
                self.finishCapture(
                    self.makeFailedAttempt(CaptureInternalError::failureReason(outcome.error)));
              } else {
                self.finishCapture(std::move(*outcome.value));
              }
            },
            state);
      };
  // Built outside the co_await expression (see encodeOffMain).
  auto waiting = awaitCallback<CaptureAttempt>(std::move(start), /*startWhenCancelled=*/true,
                                               /*cancellationEndsWait=*/false);
  CaptureAttempt attempt = co_await waiting;
  *finished = true;
  co_return attempt;
}

Task<void> CapturePipeline::downloadMetaResources(CaptureAttempt& attempt,
                                                  MetaResourceDownload download) {
  if (!download) co_return;
  auto cancellation = co_await currentCancellation();
  auto downloads = CancellationState::make();
  CancellationRegistration link(cancellation, [downloads] { downloads->cancel(); });
  auto start = [&](std::optional<std::string> url) {
    auto gate = std::make_shared<AsyncCallGate<std::optional<Bytes>>>();
    download(std::move(url)).start(
        [gate](Outcome<std::optional<Bytes>> outcome) { gate->resume(std::move(outcome)); },
        downloads);
    return gate;
  };
  auto ogImage = start(attempt.ogImageURL);
  auto favicon = start(attempt.faviconURL);
  attempt.ogImageData = co_await awaitDownload(ogImage);
  attempt.faviconData = co_await awaitDownload(favicon);
}

void CapturePipeline::reset(Road road) {
  isCapturing_ = false;
  captureWidthPoints_ = captureWidth;
  captureResponsiveWidth_ = ResponsiveWidth::pc;
  settings_ = CaptureSettings{};
  shouldFetchMeta_ = true;
  if (road == Road::live) {
    if (pipelineTask_) pipelineTask_->cancel();
    pipelineTask_.reset();
  } else {
    navigationScope_ = CaptureNavigationScope();
    teardown();
  }
}

void CapturePipeline::teardown() {
  if (watchdogTask_) watchdogTask_->cancel();
  watchdogTask_.reset();
  if (pipelineTask_) pipelineTask_->cancel();
  pipelineTask_.reset();
  captureContinuation_.reset();
  if (hiddenWebViewHost_) hiddenWebViewHost_->teardown();
  webView_.reset();
}

// ---- Metadata ----

Task<PageMetaResult> CapturePipeline::collectPageMetadata(std::shared_ptr<CaptureWebView> webView,
                                                          std::string pageURL) {
  const ScriptValue value =
      co_await CaptureWebViewCalls::evaluateOrNone(CapturePageScripts::metadata, *webView);
  if (!value || !value->is_object()) co_return PageMetaResult{};
  co_return PageMetaResult::make(*value, pageURL);
}

// ---- The live road ----

struct CapturePipeline::LiveContext {
  std::shared_ptr<CaptureWebView> webView;
  std::shared_ptr<CapturePhaseTimes> phaseTimes;
  double widthPoints = captureWidth;
  bool fetchMeta = true;
  Waits waits;
  CaptureSettings settings;
};

namespace {

// The live road's viewport height: the web view's when it is laid out, else a usual window's.
double liveViewportHeight(const CaptureWebView& webView) {
  const double bounds = webView.boundsHeight();
  return std::isfinite(bounds) && bounds > CapturePipeline::minimumViewportHeight
             ? std::round(bounds)
             : CapturePipeline::defaultViewportHeight;
}

// The page's scroll position in whole points; 0 when it cannot be read.
Task<std::int64_t> readScrollPosition(CaptureWebView& webView) {
  const ScriptValue value =
      co_await CaptureWebViewCalls::evaluateOrNone(CapturePageScripts::scrollPosition, webView);
  co_return CaptureJavaScriptValuePolicy::nonnegativeInteger(value, maximumScrollPosition)
      .value_or(0);
}

// The live road from the image wait to the encoded attempt, on a page already at rest with its
// lazy content in.
Task<CaptureAttempt> liveCaptureBody(std::shared_ptr<CaptureWebView> webViewHandle, double width,
                                     double viewportHeight, bool fetchMeta,
                                     CapturePipeline::Waits waits, CaptureSettings settings,
                                     std::shared_ptr<CapturePhaseTimes> phaseTimes) {
  CaptureWebView& webView = *webViewHandle;
  co_await CaptureWebViewCalls::waitForImagesComplete(webView, waits.liveImageWaitSeconds,
                                                      waits.liveImagePollSeconds);
  const std::string pageURL =
      nonEmpty(webView.url()).value_or(CapturePipeline::fallbackPageURL);
  PageMetaResult meta;
  if (fetchMeta) meta = co_await CapturePipeline::collectPageMetadata(webViewHandle, pageURL);
  const double contentHeight = co_await measureContentHeight(webView);
  const EncodedPage page = co_await stitchAndEncode(webView, width, viewportHeight, contentHeight,
                                                    settings, waits.timing, pageURL, phaseTimes);
  co_return succeededAttempt(page.image, width, page.truncated, meta, webView.title(),
                             nonEmpty(webView.url()));
}

}  // namespace

Task<CaptureAttempt> CapturePipeline::runLiveSteps(std::shared_ptr<LiveContext> context) {
  CaptureWebView& webView = *context->webView;
  co_await runIgnoringOutcome(webView, CapturePageScripts::captureStyle);
  std::optional<CaptureAttempt> attempt;
  std::exception_ptr failure;
  // The scroll position to put back, once it has been read.
  std::optional<std::int64_t> savedScroll;
  try {
    savedScroll = co_await readScrollPosition(webView);
    const double viewportHeight = liveViewportHeight(webView);
    // The page the user sees is brought to rest and its lazy content in, as a page loaded for
    // a capture is: a picture taken straight after loading is the one taken after the user
    // scrolled to the bottom and waited.
    // The page has long been loaded and shown: nothing to wait for after the animations.
    Task<void> revealing = settleAndReveal(context->webView, context->waits.timing,
                                           viewportHeight, context->settings.maxPageHeight,
                                           /*settleSeconds=*/0, /*fromTop=*/*savedScroll > 0,
                                           context->phaseTimes);
    co_await std::move(revealing);
    Task<CaptureAttempt> capturing = liveCaptureBody(
        context->webView, context->widthPoints, viewportHeight, context->fetchMeta,
        context->waits, context->settings, context->phaseTimes);
    attempt = co_await std::move(capturing);
  } catch (...) {
    failure = std::current_exception();
  }
  // Put the caller's scroll position back on every way out, without waiting for it.
  if (savedScroll) {
    webView.evaluateJavaScript(CapturePageScripts::scrollTo(*savedScroll),
                               CapturePageScripts::contentWorld, [](Outcome<ScriptValue>) {});
  }
  // The capture style and the held animations go whatever happened; after a failure even in a
  // cancelled task.
  co_await runIgnoringOutcome(webView, CapturePageScripts::captureStyleRemoval,
                              /*scheduleWhenCancelled=*/failure != nullptr);
  co_await runIgnoringOutcome(webView, CapturePageScripts::animationRestore,
                              /*scheduleWhenCancelled=*/failure != nullptr);
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*attempt);
}

Task<CaptureAttempt> CapturePipeline::captureLive(std::shared_ptr<CaptureWebView> webView,
                                                  ResponsiveWidth width, bool fetchMeta,
                                                  CaptureSettings settings) {
  if (isCapturing_ || !webView) co_return makeFailedAttempt(FailureReason::renderError);
  isCapturing_ = true;
  captureWidthPoints_ = settings.widths.points(width);
  captureResponsiveWidth_ = width;
  settings_ = settings;
  shouldFetchMeta_ = fetchMeta;

  phaseTimes_ = std::make_shared<CapturePhaseTimes>();
  auto context = std::make_shared<LiveContext>(LiveContext{
      .webView = std::make_shared<CaptureTimedWebView>(std::move(webView), phaseTimes_),
      .phaseTimes = phaseTimes_,
      .widthPoints = captureWidthPoints_,
      .fetchMeta = fetchMeta,
      .waits = waits,
      .settings = std::move(settings),
  });
  std::weak_ptr<CapturePipeline*> weak = lifetime_;
  const MetaResourceDownload download = metaResourceDownload;
  // A named function, not a lambda inside the co_await expression (see encodeOffMain).
  std::function<Task<CaptureAttempt>()> steps = [context] { return runLiveSteps(context); };
  CaptureAttempt attempt = co_await runCapture(Road::live, std::move(steps));
  if (weak.expired()) co_return attempt;
  if (attempt.status == CaptureStatus::succeeded && shouldFetchMeta_) {
    co_await downloadMetaResources(attempt, download);
  }
  if (auto pipeline = weak.lock()) (*pipeline)->reset(Road::live);
  co_return attempt;
}

// ---- The URL-driven road ----

struct CapturePipeline::URLContext {
  std::weak_ptr<CapturePipeline*> pipeline;
  std::shared_ptr<CaptureHiddenWebViewHost> host;
  std::string url;
  double widthPoints = captureWidth;
  ResponsiveWidth width = ResponsiveWidth::pc;
  bool fetchMeta = true;
  Waits waits;
  CaptureSettings settings;
  CaptureNavigationScope scope;
  CapturePageAppearance appearance = CapturePageAppearance::system;
  std::shared_ptr<AsyncCallGate<CaptureAttempt>> continuation;
  std::shared_ptr<CapturePhaseTimes> phaseTimes;
};

Task<void> CapturePipeline::revealLazyContent(std::shared_ptr<CaptureWebView> webViewHandle,
                                              CaptureTiming timing, double viewportHeight,
                                              double maxPageHeight, bool fromTop) {
  CaptureWebView& webView = *webViewHandle;
  double contentHeight = viewportHeight;
  {
    // The lazy images are made eager in the same call that reads the height, just before it.
    const ScriptValue value = co_await CaptureWebViewCalls::evaluateOrNone(
        CapturePageScripts::lazyToEagerThenPageHeight, webView);
    if (value && value->is_number()) contentHeight = value->get<double>();
  }
  const double height = std::min(effectiveMaxPageHeight(maxPageHeight), contentHeight);
  const auto maximumSteps = std::max<std::int64_t>(1, timing.maxRevealSteps);
  const double stepCount = std::ceil(height / viewportHeight);
  const std::int64_t steps =
      std::isfinite(stepCount)
          ? std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(stepCount, 1e9)), 1,
                                     maximumSteps)
          : 1;
  const auto stepPoints = static_cast<std::int64_t>(viewportHeight);
  // A page fills what a scroll shows from its drawn frames (intersection observers, animation
  // frame loops, scroll events): each step waits, besides its delay, until the page has drawn the
  // frames that follow the scroll, so that on a busy machine no step moves on before the page
  // has seen it. A zero step delay asks for no waiting at all; a page whose frames do not come
  // in time is waited for no more.
  bool waitForFrames = timing.revealStepDelaySeconds > 0;
  for (std::int64_t i = fromTop ? 0 : 1; i <= steps; ++i) {
    co_await checkCancellation();
    co_await runIgnoringOutcome(webView, CapturePageScripts::scrollTo(i * stepPoints));
    bool framesRequested = false;
    if (waitForFrames) {
      Task<bool> requesting = CaptureWebViewCalls::requestNextFrames(webView);
      framesRequested = co_await std::move(requesting);
    }
    co_await sleepIfPositive(timing.revealStepDelaySeconds);
    if (framesRequested) {
      Task<bool> framing = CaptureWebViewCalls::waitForNextFrames(
          webView, revealFramesTimeoutSeconds, revealFramesPollIntervalSeconds);
      waitForFrames = co_await std::move(framing);
    }
  }
  // The check that finds the images complete scrolls back to the top in the same call; after
  // a wait that ran out, a call of its own does.
  auto imageWait = CaptureWebViewCalls::waitForImagesCompleteThen(
      webView, timing.imageLoadTimeoutSeconds, timing.imagePollIntervalSeconds,
      CapturePageScripts::scrollTo(0));
  const bool scrolledBack = co_await std::move(imageWait);
  if (!scrolledBack) co_await runIgnoringOutcome(webView, CapturePageScripts::scrollTo(0));
  co_await sleepIfPositive(timing.scrollResetSettleSeconds);
}

Task<void> CapturePipeline::settleAndReveal(std::shared_ptr<CaptureWebView> webViewHandle,
                                            CaptureTiming timing, double viewportHeight,
                                            double maxPageHeight, double settleSeconds,
                                            bool fromTop,
                                            std::shared_ptr<CapturePhaseTimes> phaseTimes) {
  const auto started = std::chrono::steady_clock::now();
  CaptureWebView& webView = *webViewHandle;
  co_await runIgnoringOutcome(webView, CapturePageScripts::animationOff);
  co_await sleepIfPositive(settleSeconds);
  Task<void> revealing =
      revealLazyContent(webViewHandle, timing, viewportHeight, maxPageHeight, fromTop);
  co_await std::move(revealing);
  // Content that came in during the reveal may have started endless animations, and a page may
  // start animations of its own from timers: they end or hold still as well.
  co_await runIgnoringOutcome(webView, CapturePageScripts::animationOff);
  phaseTimes->revealSeconds += secondsSince(started);
}

Task<CaptureAttempt> CapturePipeline::runURLSteps(std::shared_ptr<URLContext> context) {
  co_await checkCancellation();
  if (!context->host) throwRenderError();
  const CaptureTiming timing = context->waits.timing;
  const double width = context->widthPoints;
  auto& host = *context->host;

  // The web content process ending ends the load and the capture at once.
  std::weak_ptr<CapturePipeline*> weak = context->pipeline;
  auto continuation = context->continuation;
  auto onContentProcessEnded = [weak, continuation] {
    auto pipeline = weak.lock();
    if (!pipeline) return;
    CapturePipeline& self = **pipeline;
    if (self.captureContinuation_ != continuation) return;
    self.failNavigation();
    self.finishCapture(self.makeFailedAttempt(FailureReason::renderError));
  };
  const auto settingUp = std::chrono::steady_clock::now();
  std::shared_ptr<CaptureWebView> hiddenView =
      host.makeWebView(width, hiddenWebViewInitialHeight, context->appearance,
                       context->settings.outputScale, onContentProcessEnded);
  if (!hiddenView) throwRenderError();
  if (auto pipeline = weak.lock()) (*pipeline)->webView_ = hiddenView;
  std::shared_ptr<CaptureWebView> webViewHandle =
      std::make_shared<CaptureTimedWebView>(std::move(hiddenView), context->phaseTimes);
  CaptureWebView& webView = *webViewHandle;

  co_await host.installNetworkGuard(context->scope);
  co_await checkCancellation();
  co_await host.loadAndWait(context->url, context->scope, context->waits.pageTimeoutSeconds);
  context->phaseTimes->setupSeconds += secondsSince(settingUp);

  // The reveal makes the lazy images eager first.
  const double viewportHeight = context->settings.widths.viewportHeightPoints(context->width);
  Task<void> revealing = settleAndReveal(webViewHandle, timing, viewportHeight,
                                         context->settings.maxPageHeight, timing.settleSeconds,
                                         /*fromTop=*/false, context->phaseTimes);
  co_await std::move(revealing);
  // The page is thrown away afterwards: whatever a page's own scripts left faded in part is
  // made whole for the picture.
  co_await runIgnoringOutcome(webView, CapturePageScripts::opacityFix);
  co_await sleepIfPositive(timing.opacityFixSettleSeconds);

  const std::string pageURL = nonEmpty(webView.url()).value_or(context->url);
  PageMetaResult meta;
  if (context->fetchMeta) meta = co_await collectPageMetadata(webViewHandle, pageURL);

  host.resize(width, viewportHeight);
  co_await sleepIfPositive(timing.resizeSettleSeconds);
  co_await runIgnoringOutcome(webView, CapturePageScripts::captureStyle);
  co_await sleepIfPositive(timing.styleSettleSeconds);

  const double contentHeight = co_await measureContentHeight(webView);
  const EncodedPage page = co_await stitchAndEncode(webView, width, viewportHeight, contentHeight,
                                                    context->settings, timing, context->url,
                                                    context->phaseTimes);
  co_return succeededAttempt(page.image, width, page.truncated, meta, webView.title(), pageURL);
}

Task<CaptureAttempt> CapturePipeline::capture(std::string urlString, ResponsiveWidth width,
                                              bool fetchMeta, CaptureSettings settings) {
  if (isCapturing_) throw CaptureInputError(CaptureInputError::Case::captureInProgress);
  const std::string trimmed(UnicodeWhitespace::trimmingWhitespaceAndNewlines(urlString));
  // A URL never holds white space or control characters; GLib's parser would let some through.
  const bool hasForbiddenCharacter = std::any_of(trimmed.begin(), trimmed.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
  const auto components =
      hasForbiddenCharacter ? std::nullopt : URLComponents::parse(trimmed);
  if (!components) {
    // A reference without a scheme is a URL, just not one that can be captured.
    if (!hasSchemePrefix(trimmed) && isSchemelessReference(trimmed)) {
      throw CaptureInputError(CaptureInputError::Case::unsupportedScheme, "なし");
    }
    throw CaptureInputError(CaptureInputError::Case::invalidURL, trimmed);
  }
  const std::string scheme = components->lowercasedScheme();
  if (scheme != "http" && scheme != "https") {
    throw CaptureInputError(CaptureInputError::Case::unsupportedScheme,
                            scheme.empty() ? std::string("なし") : scheme);
  }
  // An http URL without a host names no page; loading it could only fail later.
  if (!components->host || components->host->empty()) {
    throw CaptureInputError(CaptureInputError::Case::invalidURL, trimmed);
  }
  if (HostSafetyPolicy::isBlockedCaptureHost(*components->host)) {
    throw CaptureInputError(CaptureInputError::Case::blockedHost, *components->host);
  }

  isCapturing_ = true;
  captureWidthPoints_ = settings.widths.points(width);
  captureResponsiveWidth_ = width;
  settings_ = settings;
  shouldFetchMeta_ = fetchMeta;
  navigationScope_ = CaptureNavigationScope(std::string_view(trimmed));
  const CapturePageAppearance appearance = pageAppearance_.value_or(settings.pageAppearance);

  auto context = std::make_shared<URLContext>(URLContext{
      .pipeline = lifetime_,
      .host = hiddenWebViewHost_,
      .url = trimmed,
      .widthPoints = captureWidthPoints_,
      .width = width,
      .fetchMeta = fetchMeta,
      .waits = waits,
      .settings = std::move(settings),
      .scope = navigationScope_,
      .appearance = appearance,
      .continuation = nullptr,
      .phaseTimes = std::make_shared<CapturePhaseTimes>(),
  });
  phaseTimes_ = context->phaseTimes;
  std::weak_ptr<CapturePipeline*> weak = lifetime_;
  const MetaResourceDownload download = metaResourceDownload;
  std::function<Task<CaptureAttempt>()> steps = [this, context] {
    context->continuation = captureContinuation_;
    return runURLSteps(context);
  };
  CaptureAttempt attempt = co_await runCapture(Road::url, std::move(steps));
  if (weak.expired()) co_return attempt;
  if (attempt.status == CaptureStatus::succeeded && shouldFetchMeta_) {
    co_await downloadMetaResources(attempt, download);
  }
  if (auto pipeline = weak.lock()) {
    CapturePipeline& self = **pipeline;
    const CaptureSettings ended = self.settings_;
    self.reset(Road::url);
    if (self.keepsHiddenWebViewPrepared) self.prepareHiddenWebViewWhenIdle(width, ended);
  }
  co_return attempt;
}

}  // namespace kvn
