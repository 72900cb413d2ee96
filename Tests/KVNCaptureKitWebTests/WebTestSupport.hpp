#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Engine/CaptureHiddenWebView.hpp"
#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CaptureWebView.hpp"
#include "KVNCaptureKit/Engine/CaptureWebViewCalls.hpp"
#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/MainLoop.hpp"

namespace kvn::test {

// The bounded wait of one web-engine step in these tests: generous for a loaded two-core
// machine (where starting a web process alone may take seconds), short enough that a hang fails
// the test well within its time limit.
inline constexpr std::chrono::milliseconds engineWait{30000};

// The page-load limit of loads that are meant to finish (or fail for another reason than time).
inline constexpr double pageLimitSeconds = 30;

// Runs a script in the capture world of `view` and returns its sanitised result; fails the
// test (and returns none) on an error or a time-out.
inline ScriptValue evaluate(CaptureWebView& view, const std::string& script) {
  auto outcome = runUntilDone(CaptureWebViewCalls::evaluateJavaScript(script, view, false), engineWait);
  if (!outcome) {
    ADD_FAILURE() << "script timed out: " << script;
    return std::nullopt;
  }
  try {
    return outcome->take();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "script failed: " << e.what() << " in " << script;
    return std::nullopt;
  }
}

// The outcome of a loadAndWait: none on success, else the failure's kind.
enum class LoadResult { finished, timeout, httpError, renderError, memoryLimit, other, hung };

inline LoadResult load(CaptureHiddenWebView& host, const std::string& url,
                       double pageTimeoutSeconds = pageLimitSeconds,
                       std::optional<CaptureNavigationScope> scope = std::nullopt) {
  const CaptureNavigationScope navigationScope = scope ? *scope : CaptureNavigationScope(url);
  auto outcome = runUntilDone(host.loadAndWait(url, navigationScope, pageTimeoutSeconds),
                              std::chrono::milliseconds(static_cast<int>(pageTimeoutSeconds * 1000) + 2000));
  if (!outcome) return LoadResult::hung;
  if (!outcome->error) return LoadResult::finished;
  try {
    std::rethrow_exception(outcome->error);
  } catch (const CaptureInternalError& e) {
    switch (e.caseValue()) {
      case CaptureInternalError::Case::timeout: return LoadResult::timeout;
      case CaptureInternalError::Case::httpError: return LoadResult::httpError;
      case CaptureInternalError::Case::renderError: return LoadResult::renderError;
      case CaptureInternalError::Case::memoryLimit: return LoadResult::memoryLimit;
    }
  } catch (...) {
  }
  return LoadResult::other;
}

inline const char* name(LoadResult result) {
  switch (result) {
    case LoadResult::finished: return "finished";
    case LoadResult::timeout: return "timeout";
    case LoadResult::httpError: return "httpError";
    case LoadResult::renderError: return "renderError";
    case LoadResult::memoryLimit: return "memoryLimit";
    case LoadResult::other: return "other";
    case LoadResult::hung: return "hung";
  }
  return "?";
}

inline std::optional<Bitmap> snapshot(CaptureWebView& view, CaptureRect rect, std::int64_t width) {
  auto outcome = runUntilDone(CaptureWebViewCalls::takeSnapshot(view, rect, width), engineWait);
  if (!outcome) {
    ADD_FAILURE() << "snapshot timed out";
    return std::nullopt;
  }
  try {
    return outcome->take();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "snapshot failed: " << e.what();
    return std::nullopt;
  }
}

struct RGB {
  int r, g, b;
};

inline RGB pixel(const Bitmap& image, std::int64_t x, std::int64_t y) {
  const std::uint8_t* p = image.row(y) + x * 4;
  return {p[0], p[1], p[2]};
}

inline bool near(RGB a, RGB b, int tolerance = 8) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// A hidden web view host with a page served by `server`, ready for scripts.
struct LoadedPage {
  std::shared_ptr<CaptureHiddenWebView> host = std::make_shared<CaptureHiddenWebView>();
  std::shared_ptr<CaptureWebView> view;

  LoadedPage() = default;
  LoadedPage(const LoopbackServer& server, const std::string& path, double width = 800,
             double height = 600, double renderScale = 1,
             CapturePageAppearance appearance = CapturePageAppearance::system) {
    host->setRenderScale(renderScale);
    view = host->makeWebView(width, height, appearance, renderScale, {});
    const auto result = load(*host, server.url(path));
    EXPECT_EQ(result, LoadResult::finished) << name(result);
  }
};

}  // namespace kvn::test
