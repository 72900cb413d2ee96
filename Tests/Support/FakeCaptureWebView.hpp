#pragma once

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <glib.h>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/CaptureWebView.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn::test {

// What the fake page shows.
struct FakePageOptions {
  std::int64_t width = 1280;
  std::int64_t height = 30000;
  std::int64_t viewportHeight = 900;
  // A fixed header at the viewport's top, a sticky footer at its bottom, an element that follows
  // the viewport without being fixed (a script-positioned chat button), and a fixed button in the
  // viewport's lower half that lies outside both bands.
  bool header = true;
  bool footer = true;
  bool follower = true;
  bool fixedButton = true;
  std::int64_t headerHeight = 60;
  std::int64_t footerHeight = 50;
  // Colourful stripes instead of sparse text, so that no band of two scroll positions looks
  // alike.
  bool denseContent = false;
};

// An element drawn over the page at a place in the viewport.
struct FakeOverlay {
  enum class Kind { fixed, follower };
  std::string name;
  Kind kind = Kind::fixed;
  CaptureRect rect;  // viewport points
  std::uint8_t color[4] = {0, 0, 0, 255};
  bool hidden = false;
  bool marked = false;
};

// A web view substitute over a generated tall page (1 pixel per point): numbered rows of
// text-like content with cards, a column at the right edge that encodes each row's y, and the
// overlays of FakePageOptions. It recognises the capture scripts by comparing each script with
// what CapturePageScripts builds, keeps the page's scroll, hidden and marked state as a browser
// would, and serves snapshots of the viewport with the visible overlays drawn over. Every
// completion is posted to the main context (after `delay` when set). An unknown script fails.
class FakeCaptureWebView : public CaptureWebView {
 public:
  // Rows of content, each with a card that the viewport probe samples.
  static constexpr std::int64_t rowHeight = 100;

  explicit FakeCaptureWebView(FakePageOptions options = {}) : options_(options) {
    boundsHeightValue = static_cast<double>(options.viewportHeight);
    content_ = *Bitmap::make(options.width, options.height, INT64_MAX);
    drawContent();
    const double w = static_cast<double>(options.width);
    const double v = static_cast<double>(options.viewportHeight);
    if (options.header) {
      overlays.push_back(overlay("header", FakeOverlay::Kind::fixed,
                                 {0, 0, w, static_cast<double>(options.headerHeight)},
                                 {20, 40, 120, 255}));
    }
    if (options.footer) {
      const double h = static_cast<double>(options.footerHeight);
      overlays.push_back(
          overlay("footer", FakeOverlay::Kind::fixed, {0, v - h, w, h}, {50, 50, 50, 255}));
    }
    if (options.follower) {
      overlays.push_back(overlay("follower", FakeOverlay::Kind::follower,
                                 {w - 80, std::floor(v * 0.44), 48, 48}, {240, 120, 0, 255}));
    }
    if (options.fixedButton) {
      overlays.push_back(overlay("button", FakeOverlay::Kind::fixed,
                                 {20, std::floor(v * 0.67), 40, 40}, {0, 160, 80, 255}));
    }
  }

  // ---- knobs for tests ----
  // Device pixels per point of snapshots.
  double deviceScale = 1;
  // Scroll positions snap down to a multiple of this (scroll snapping).
  std::int64_t scrollQuantum = 1;
  // Delay of every completion.
  std::chrono::milliseconds delay{0};
  // The image scripts report "complete" from this call on (counted from 1).
  int imagesCompleteFromCall = 1;
  // Replaces the answer to a script of the given kind; return none to answer normally.
  std::function<std::optional<Outcome<ScriptValue>>(const std::string& kind)> scriptHook;
  // Replaces the answer to the n-th snapshot (from 0); return none to answer normally.
  std::function<std::optional<Outcome<Bitmap>>(int index, const CaptureRect& rect)> snapshotHook;

  // What title(), url() and boundsHeight() report.
  std::string titleText = "Fake page";
  std::string urlText = "https://fake.example/page";
  double boundsHeightValue = 0;  // the viewport height, set by the constructor
  // The metadata script's answer.
  JSON metadataAnswer = JSON{{"title", "Fake page title"},
                             {"description", "A page made of numbered rows."},
                             {"ogImage", "/og.png"},
                             {"favicon", "https://fake.example/favicon.ico"},
                             {"bodyText", "Row 0 Row 1 Row 2"}};

  // ---- records ----
  // Whether the capture style element is in the page now.
  bool captureStyleInstalled = false;
  // The y of every scroll the page was asked for, in order, before it is held within the page.
  std::vector<std::int64_t> scrollTargets;
  // Whether the animation-off style element is in the page now.
  bool animationStyleInstalled = false;
  std::vector<std::string> scriptLog;
  // The kinds each call of evaluateJavaScript ran, in order (several for a script of parts).
  std::vector<std::vector<std::string>> callLog;
  // Calls of evaluateJavaScript (a script that runs several parts is one call).
  int scriptCallCount = 0;
  int snapshotCount = 0;
  int imageScriptCalls = 0;
  std::vector<FakeOverlay> overlays;

  const FakePageOptions& options() const { return options_; }
  const Bitmap& content() const { return content_; }
  std::int64_t scrollY() const { return scrollY_; }
  std::int64_t maxScrollY() const {
    return std::max<std::int64_t>(0, options_.height - options_.viewportHeight);
  }
  void setScrollY(std::int64_t y) { scrollY_ = std::clamp<std::int64_t>(y, 0, maxScrollY()); }
  std::size_t hiddenCount() const { return hiddenList_.size(); }
  std::size_t probeEntryCount() const { return probeEntries_.size(); }
  const FakeOverlay* findOverlay(const std::string& name) const {
    for (const auto& o : overlays) {
      if (o.name == name) return &o;
    }
    return nullptr;
  }
  std::size_t count(const std::string& kind) const {
    return static_cast<std::size_t>(std::count(scriptLog.begin(), scriptLog.end(), kind));
  }

  // The page as a seam-corrected stitch should show it: the content with the overlays drawn
  // where the first tile shows them, except the ones in the viewport's bottom 200-point band,
  // which appear where the last tile shows them (at the page's bottom).
  Bitmap expectedPage() const {
    Bitmap page = content_;
    const double v = static_cast<double>(options_.viewportHeight);
    for (const auto& o : overlays) {
      const bool inBottomBand = o.rect.y >= v - 200 && o.rect.y + o.rect.height <= v;
      const double offset = inBottomBand ? static_cast<double>(maxScrollY()) : 0.0;
      fillRect(page, o.rect.x, o.rect.y + offset, o.rect.width, o.rect.height, o.color);
    }
    return page;
  }

  // ---- CaptureWebView ----
  void evaluateJavaScript(const std::string& script, const std::string& contentWorld,
                          std::function<void(Outcome<ScriptValue>)> completion) override {
    ++scriptCallCount;
    const std::size_t firstPart = scriptLog.size();
    std::optional<Outcome<ScriptValue>> outcome;
    if (contentWorld != CapturePageScripts::contentWorld) {
      scriptLog.push_back(recognise(script));
      outcome = failure<ScriptValue>("script run outside the capture content world");
    } else if (auto composite = answerComposite(script)) {
      outcome = std::move(*composite);
    } else {
      outcome = runOne(recognise(script), script);
    }
    callLog.emplace_back(scriptLog.begin() + static_cast<std::ptrdiff_t>(firstPart), scriptLog.end());
    deliver([completion = std::move(completion), result = std::move(*outcome)]() mutable {
      completion(std::move(result));
    });
  }

  void takeSnapshot(const CaptureRect& rect, double snapshotWidth,
                    std::function<void(Outcome<Bitmap>)> completion) override {
    const int index = snapshotCount++;
    std::optional<Outcome<Bitmap>> outcome;
    if (snapshotHook) outcome = snapshotHook(index, rect);
    if (!outcome) outcome = Outcome<Bitmap>::success(snapshot(rect, snapshotWidth));
    deliver([completion = std::move(completion), result = std::move(*outcome)]() mutable {
      completion(std::move(result));
    });
  }

  std::string title() const override { return titleText; }
  std::string url() const override { return urlText; }
  double boundsHeight() const override { return boundsHeightValue; }

  // The viewport as shown now, 1 pixel per point, with the visible overlays.
  Bitmap viewport() const {
    Bitmap view = *Bitmap::make(options_.width, options_.viewportHeight, INT64_MAX);
    for (std::int64_t y = 0; y < options_.viewportHeight; ++y) {
      const std::int64_t pageY = scrollY_ + y;
      if (pageY < options_.height) {
        std::memcpy(view.row(y), content_.row(pageY), static_cast<std::size_t>(view.stride()));
      }
    }
    for (const auto& o : overlays) {
      if (!o.hidden) fillRect(view, o.rect.x, o.rect.y, o.rect.width, o.rect.height, o.color);
    }
    return view;
  }

  template <typename T>
  static Outcome<T> failure(const std::string& message) {
    return Outcome<T>::failure(std::make_exception_ptr(WebViewCallError(message)));
  }

 private:
  static FakeOverlay overlay(std::string name, FakeOverlay::Kind kind, CaptureRect rect,
                             std::array<std::uint8_t, 4> color) {
    FakeOverlay o;
    o.name = std::move(name);
    o.kind = kind;
    o.rect = rect;
    std::copy(color.begin(), color.end(), o.color);
    return o;
  }

  static void fillRect(Bitmap& bitmap, double x, double y, double width, double height,
                       const std::uint8_t color[4]) {
    const auto x0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(x));
    const auto y0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(y));
    const auto x1 = std::min(bitmap.width(), static_cast<std::int64_t>(x + width));
    const auto y1 = std::min(bitmap.height(), static_cast<std::int64_t>(y + height));
    for (std::int64_t row = y0; row < y1; ++row) {
      for (std::int64_t col = x0; col < x1; ++col) {
        std::uint8_t* p = bitmap.row(row) + col * 4;
        // A small pattern inside the element, so that misplaced copies show.
        const bool mark = ((row - y0) / 6 + (col - x0) / 6) % 5 == 0;
        p[0] = mark ? 255 - color[0] : color[0];
        p[1] = mark ? 255 - color[1] : color[1];
        p[2] = mark ? 255 - color[2] : color[2];
        p[3] = color[3];
      }
    }
  }

  static std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
  }

  // Digits 0-9 in a 3 × 5 font, one row of three bits per line.
  static bool digitPixel(int digit, int x, int y) {
    static constexpr std::uint16_t glyphs[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9,
                                                 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};
    return (glyphs[digit] >> (14 - (y * 3 + x))) & 1;
  }

  void drawContent() {
    const std::int64_t w = options_.width;
    for (std::int64_t y = 0; y < options_.height; ++y) {
      std::uint8_t* row = content_.row(y);
      const std::int64_t rowIndex = y / rowHeight;
      const std::int64_t inRow = y % rowHeight;
      const std::int64_t line = y / 20;
      const std::int64_t inLine = y % 20;
      for (std::int64_t x = 0; x < w; ++x) {
        std::uint8_t* p = row + x * 4;
        if (options_.denseContent) {
          // Saturated stripes whose colour changes every 250 rows, with a fine pattern.
          const auto stripe = static_cast<std::uint32_t>(y / 250);
          const std::uint32_t fine = hash(static_cast<std::uint32_t>(y / 10 * 977 + x / 40)) & 0x1F;
          p[0] = static_cast<std::uint8_t>((stripe * 53 + fine) & 0xFF);
          p[1] = static_cast<std::uint8_t>((stripe * 97 + 80) & 0xFF);
          p[2] = static_cast<std::uint8_t>((stripe * 151 + 160 + fine) & 0xFF);
          continue;
        }
        if (inRow == 0) {
          p[0] = p[1] = p[2] = 200;  // row separator
          continue;
        }
        const bool inCard = x >= 40 && x < 640 && inRow >= 10 && inRow < 90;
        if (inCard) {
          p[0] = static_cast<std::uint8_t>(235 + rowIndex % 7 * 3);
          p[1] = static_cast<std::uint8_t>(240 - rowIndex % 5 * 4);
          p[2] = static_cast<std::uint8_t>(245 - rowIndex % 3 * 6);
        }
        // Text: words of glyph cells 7 pixels wide in the middle 12 rows of each 20-row line.
        if (inLine >= 4 && inLine < 16 && x >= 60 && x < w - 40) {
          const std::int64_t cell = (x - 60) / 7;
          const std::uint32_t word = hash(static_cast<std::uint32_t>(line * 4096 + cell / 8));
          const bool space = (cell % 8) >= 5 + static_cast<std::int64_t>(word % 3);
          const std::uint32_t bits = hash(static_cast<std::uint32_t>(line * 131071 + cell));
          const bool ink = !space && (x - 60) % 7 < 5 &&
                           ((bits >> ((inLine - 4) * 2 + (x - 60) % 7 % 2)) & 1);
          if (ink) p[0] = p[1] = p[2] = 40;
        }
      }
      // The row number in the left margin, scaled 2 ×, and the y code at the right edge.
      if (!options_.denseContent && inRow >= 2 && inRow < 12) {
        const std::string number = std::to_string(rowIndex);
        for (std::size_t d = 0; d < number.size(); ++d) {
          for (int gx = 0; gx < 6; ++gx) {
            const std::int64_t x = 4 + static_cast<std::int64_t>(d) * 8 + gx;
            if (x >= 40) break;
            if (digitPixel(number[d] - '0', gx / 2, static_cast<int>((inRow - 2) / 2))) {
              std::uint8_t* p = row + x * 4;
              p[0] = 180;
              p[1] = p[2] = 0;
            }
          }
        }
      }
      for (std::int64_t x = std::max<std::int64_t>(0, w - 3); x < w; ++x) {
        std::uint8_t* p = row + x * 4;
        p[0] = static_cast<std::uint8_t>(y & 0xFF);
        p[1] = static_cast<std::uint8_t>((y >> 8) & 0xFF);
        p[2] = static_cast<std::uint8_t>((y >> 16) & 0xFF);
      }
    }
  }

  static std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }

  // Logs and answers one script of a known kind, through the hook when it answers.
  Outcome<ScriptValue> runOne(const std::string& kind, const std::string& script) {
    scriptLog.push_back(kind);
    if (scriptHook) {
      if (auto hooked = scriptHook(kind)) return std::move(*hooked);
    }
    return answer(kind, script);
  }

  // The y of the first "window.scrollTo(0, y);" in a script.
  static std::optional<std::int64_t> scrollTarget(const std::string& script) {
    const std::string prefix = "window.scrollTo(0, ";
    const auto at = script.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    const auto end = script.find(");", at);
    if (end == std::string::npos) return std::nullopt;
    const auto from = at + prefix.size();
    return parseInteger(std::string_view(script).substr(from, end - from));
  }

  // The scripts that the capture runs as one call (CapturePageScripts::tileState,
  // hiddenRestoreThenScrollTo, fullRestoreThenScrollTo, lazyToEagerThenPageHeight and whenTrue
  // of the image check and a scroll): each part is logged and answered as if it ran alone, in
  // the composite's order; none for any other script.
  std::optional<Outcome<ScriptValue>> answerComposite(const std::string& script) {
    namespace S = CapturePageScripts;
    if (script == S::lazyToEagerThenPageHeight) {
      runOne("lazyToEager", S::lazyToEager);
      return runOne("pageHeight", S::pageHeight);
    }
    if (const auto y = scrollTarget(script)) {
      if (script == S::fullRestoreThenScrollTo(*y)) {
        runOne("fullRestore", S::fullRestore);
        runOne(recognise(S::scrollTo(*y)), S::scrollTo(*y));
        return Outcome<ScriptValue>::success(std::nullopt);
      }
      if (script == S::whenTrue(S::allImagesComplete, S::scrollTo(*y))) {
        Outcome<ScriptValue> check = runOne("allImagesComplete", S::allImagesComplete);
        const bool complete = !check.error && check.value && *check.value &&
                              (*check.value)->is_boolean() && (*check.value)->get<bool>();
        if (complete) runOne(recognise(S::scrollTo(*y)), S::scrollTo(*y));
        return check;
      }
    }
    const std::string scrollPrefix = S::hiddenRestoreThenScrollTo(0).substr(
        0, S::hiddenRestoreThenScrollTo(0).find("window.scrollTo"));
    if (script.starts_with(scrollPrefix)) {
      const std::string tail = script.substr(scrollPrefix.size());
      const auto end = tail.find(");");
      const auto y = end == std::string::npos
                         ? std::nullopt
                         : parseInteger(std::string_view(tail).substr(19, end - 19));
      if (!y || S::hiddenRestoreThenScrollTo(*y) != script) return std::nullopt;
      runOne("hiddenRestore", S::hiddenRestore);
      runOne(recognise(S::scrollTo(*y)), S::scrollTo(*y));
      return Outcome<ScriptValue>::success(std::nullopt);
    }
    std::vector<std::string> hiders{"", S::bottomHalfHider};
    for (const std::int64_t top : {0, 160}) {
      for (const std::int64_t bottom : {0, 200}) hiders.push_back(S::hideSupplementalFixed(top, bottom));
    }
    for (const bool checkImages : {true, false}) {
      for (const auto& hider : hiders) {
        if (S::tileState(checkImages, hider) != script) continue;
        // The scroll state catches its own exceptions (null); an unchecked value fails the
        // whole call when the engine checks it.
        Outcome<ScriptValue> state = runOne("scrollState", S::scrollState);
        JSON result = JSON::object();
        result["state"] = state.error || !state.value || !*state.value ? JSON(nullptr) : **state.value;
        bool complete = true;
        if (checkImages) {
          Outcome<ScriptValue> images = runOne("visibleImagesComplete", S::visibleImagesComplete);
          complete = !images.error && images.value && *images.value &&
                     (*images.value)->is_boolean() && (*images.value)->get<bool>();
          result["images"] = complete;
        }
        if (!hider.empty() && complete) {
          runOne(recognise(hider), hider);
          result["hid"] = true;
        }
        return Outcome<ScriptValue>::success(std::move(result));
      }
    }
    return std::nullopt;
  }

  std::string recognise(const std::string& script) {
    namespace S = CapturePageScripts;
    if (script == S::scrollState) return "scrollState";
    if (script == S::captureStyle) return "captureStyle";
    if (script == S::captureStyleRemoval) return "captureStyleRemoval";
    if (script == S::animationOff) return "animationOff";
    if (script == S::animationRestore) return "animationRestore";
    if (script == S::lazyToEager) return "lazyToEager";
    if (script == S::opacityFix) return "opacityFix";
    if (script == S::metadata) return "metadata";
    if (script == S::pageHeight) return "pageHeight";
    if (script == S::scrollPosition) return "scrollPosition";
    if (script == S::allImagesComplete) return "allImagesComplete";
    if (script == S::visibleImagesComplete) return "visibleImagesComplete";
    if (script == S::bottomHalfHider) return "bottomHalfHider";
    if (script == S::hiddenRestore) return "hiddenRestore";
    if (script == S::fullRestore) return "fullRestore";
    if (script == S::viewportProbe(true)) return "viewportProbe.first";
    if (script == S::viewportProbe(false)) return "viewportProbe.again";
    const std::string scrollPrefix = "window.scrollTo(0, ";
    if (script.starts_with(scrollPrefix) && script.ends_with(");")) {
      const auto value = parseInteger(std::string_view(script).substr(
          scrollPrefix.size(), script.size() - scrollPrefix.size() - 2));
      if (value && S::scrollTo(*value) == script) {
        pendingScroll_ = *value;
        return "scrollTo";
      }
    }
    const auto open = script.rfind('(');
    if (open != std::string::npos && script.ends_with(")")) {
      const std::string arguments = script.substr(open + 1, script.size() - open - 2);
      if (const auto comma = arguments.find(','); comma != std::string::npos) {
        const auto top = parseInteger(std::string_view(arguments).substr(0, comma));
        const auto bottom = parseInteger(std::string_view(arguments).substr(comma + 1));
        if (top && bottom && S::hideSupplementalFixed(*top, *bottom) == script) {
          pendingBands_ = {*top, *bottom};
          return "hideSupplementalFixed";
        }
      }
      const JSON ids = JSON::parse(arguments, nullptr, false);
      if (ids.is_array()) {
        std::vector<std::string> list;
        for (const auto& id : ids) {
          if (id.is_string()) list.push_back(id.get<std::string>());
        }
        if (S::markViewportFollowers(list) == script) {
          pendingIDs_ = list;
          return "markViewportFollowers";
        }
      }
    }
    return "unknown";
  }

  bool hide(FakeOverlay& o) {
    if (o.hidden) return false;
    o.hidden = true;
    hiddenList_.push_back(&o - overlays.data());
    return true;
  }

  std::int64_t restoreHidden() {
    const auto count = static_cast<std::int64_t>(hiddenList_.size());
    for (auto it = hiddenList_.rbegin(); it != hiddenList_.rend(); ++it) {
      overlays[*it].hidden = false;
    }
    hiddenList_.clear();
    return count;
  }

  // The probe elements: the overlays (ids kvn-1 …), then the cards of the rows.
  JSON probeSample(std::size_t element) const {
    const double vw = static_cast<double>(options_.width);
    const double vh = static_cast<double>(options_.viewportHeight);
    CaptureRect r;
    if (element < overlays.size()) {
      if (overlays[element].hidden) return nullptr;
      r = overlays[element].rect;
    } else {
      const auto rowIndex = static_cast<std::int64_t>(element - overlays.size());
      r = {40, static_cast<double>(rowIndex * rowHeight + 10 - scrollY_), 600, 80};
    }
    if (r.width < 24 || r.height < 24) return nullptr;
    if (!(r.y + r.height > 0 && r.y < vh && r.x + r.width > 0 && r.x < vw)) return nullptr;
    if (r.width * r.height > 0.40 * vw * vh) return nullptr;
    return JSON{{"id", "kvn-" + std::to_string(element + 1)},
                {"x", std::max(0.0, r.x)},
                {"y", std::max(0.0, r.y)},
                {"width", r.width},
                {"height", r.height},
                {"viewportWidth", vw},
                {"viewportHeight", vh}};
  }

  Outcome<ScriptValue> answer(const std::string& kind, const std::string& script) {
    const double v = static_cast<double>(options_.viewportHeight);
    if (kind == "scrollTo") {
      scrollTargets.push_back(pendingScroll_);
      std::int64_t y = std::clamp<std::int64_t>(pendingScroll_, 0, maxScrollY());
      if (scrollQuantum > 1) y -= y % scrollQuantum;
      scrollY_ = y;
      return Outcome<ScriptValue>::success(std::nullopt);
    }
    if (kind == "scrollState") {
      return Outcome<ScriptValue>::success(JSON{{"y", scrollY_}, {"maxY", maxScrollY()}});
    }
    if (kind == "pageHeight") return Outcome<ScriptValue>::success(JSON(options_.height));
    if (kind == "captureStyle" || kind == "captureStyleRemoval") {
      captureStyleInstalled = kind == "captureStyle";
      return Outcome<ScriptValue>::success(JSON(1));
    }
    if (kind == "animationOff" || kind == "animationRestore") {
      animationStyleInstalled = kind == "animationOff";
      return Outcome<ScriptValue>::success(JSON(kind == "animationOff" ? 1 : 0));
    }
    if (kind == "lazyToEager" || kind == "opacityFix") {
      return Outcome<ScriptValue>::success(JSON(0));
    }
    if (kind == "metadata") return Outcome<ScriptValue>::success(metadataAnswer);
    if (kind == "scrollPosition") return Outcome<ScriptValue>::success(JSON(scrollY_));
    if (kind == "allImagesComplete" || kind == "visibleImagesComplete") {
      ++imageScriptCalls;
      return Outcome<ScriptValue>::success(JSON(imageScriptCalls >= imagesCompleteFromCall));
    }
    if (kind == "viewportProbe.first" || kind == "viewportProbe.again") {
      JSON samples = JSON::array();
      if (kind == "viewportProbe.first") {
        probeEntries_.clear();
        const std::size_t rows =
            static_cast<std::size_t>((options_.height + rowHeight - 1) / rowHeight);
        for (std::size_t e = 0; e < overlays.size() + rows && samples.size() < 2048; ++e) {
          JSON sample = probeSample(e);
          if (sample.is_null()) continue;
          probeEntries_.push_back(e);
          samples.push_back(std::move(sample));
        }
      } else {
        for (const auto e : probeEntries_) {
          JSON sample = probeSample(e);
          if (!sample.is_null()) samples.push_back(std::move(sample));
        }
      }
      return Outcome<ScriptValue>::success(std::move(samples));
    }
    if (kind == "markViewportFollowers") {
      const std::set<std::string> wanted(pendingIDs_.begin(), pendingIDs_.end());
      std::int64_t marked = 0;
      for (const auto e : probeEntries_) {
        if (!wanted.count("kvn-" + std::to_string(e + 1))) continue;
        if (e < overlays.size()) overlays[e].marked = true;
        ++marked;
      }
      return Outcome<ScriptValue>::success(JSON(marked));
    }
    if (kind == "hideSupplementalFixed") {
      const auto [topBand, bottomBand] = pendingBands_;
      std::int64_t hidden = 0;
      for (auto& o : overlays) {
        if (o.kind != FakeOverlay::Kind::fixed && !o.marked) continue;
        if (o.hidden) continue;
        const double top = o.rect.y;
        const double bottom = o.rect.y + o.rect.height;
        if (topBand > 0 && top >= 0 && bottom <= static_cast<double>(topBand)) continue;
        if (bottomBand > 0 && top >= v - static_cast<double>(bottomBand) && bottom <= v) continue;
        if (hide(o)) ++hidden;
      }
      return Outcome<ScriptValue>::success(JSON(hidden));
    }
    if (kind == "bottomHalfHider") {
      std::int64_t hidden = 0;
      for (auto& o : overlays) {
        if (o.kind != FakeOverlay::Kind::fixed || o.marked || o.hidden) continue;
        if (o.rect.y >= 0.5 * v && hide(o)) ++hidden;
      }
      return Outcome<ScriptValue>::success(JSON(hidden));
    }
    if (kind == "hiddenRestore") return Outcome<ScriptValue>::success(JSON(restoreHidden()));
    if (kind == "fullRestore") {
      const auto count = restoreHidden();
      for (auto& o : overlays) o.marked = false;
      probeEntries_.clear();
      return Outcome<ScriptValue>::success(JSON(count));
    }
    return failure<ScriptValue>("unknown script: " + script.substr(0, 60));
  }

  Bitmap snapshot(const CaptureRect& rect, double snapshotWidth) const {
    if (deviceScale == 1 && rect == CaptureRect{0, 0, static_cast<double>(options_.width),
                                                static_cast<double>(options_.viewportHeight)} &&
        snapshotWidth == rect.width) {
      return viewport();  // the whole viewport at 1 pixel per point
    }
    const Bitmap view = viewport();
    const auto outWidth = static_cast<std::int64_t>(std::llround(snapshotWidth * deviceScale));
    const auto outHeight = static_cast<std::int64_t>(
        std::llround(rect.height * snapshotWidth / rect.width * deviceScale));
    Bitmap out = *Bitmap::make(outWidth, outHeight, INT64_MAX);
    const bool exact = outWidth == static_cast<std::int64_t>(rect.width) &&
                       outHeight == static_cast<std::int64_t>(rect.height) && rect.x == 0;
    // The viewport column of every output column (-1 outside the viewport), worked out once:
    // a display scale of 2 makes snapshots of millions of pixels.
    std::vector<std::int64_t> columns(static_cast<std::size_t>(outWidth), -1);
    for (std::int64_t x = 0; x < outWidth; ++x) {
      const auto vx = static_cast<std::int64_t>(
          rect.x + (static_cast<double>(x) + 0.5) * rect.width / static_cast<double>(outWidth));
      if (vx >= 0 && vx < view.width()) columns[static_cast<std::size_t>(x)] = vx;
    }
    std::int64_t previousY = -1;
    std::int64_t previousVY = -1;
    for (std::int64_t y = 0; y < outHeight; ++y) {
      const auto vy = static_cast<std::int64_t>(
          rect.y + (static_cast<double>(y) + 0.5) * rect.height / static_cast<double>(outHeight));
      if (vy < 0 || vy >= view.height()) continue;
      if (exact) {
        std::memcpy(out.row(y), view.row(vy), static_cast<std::size_t>(out.stride()));
        continue;
      }
      if (vy == previousVY) {
        // The same viewport row as the output row before: the same pixels.
        std::memcpy(out.row(y), out.row(previousY), static_cast<std::size_t>(out.stride()));
      } else {
        for (std::int64_t x = 0; x < outWidth; ++x) {
          const std::int64_t vx = columns[static_cast<std::size_t>(x)];
          if (vx >= 0) std::memcpy(out.row(y) + x * 4, view.row(vy) + vx * 4, 4);
        }
      }
      previousY = y;
      previousVY = vy;
    }
    return out;
  }

  void deliver(std::function<void()> work) {
    if (delay.count() <= 0) {
      postToMainContext(std::move(work));
      return;
    }
    auto* callback = new std::function<void()>(std::move(work));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        callback, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  FakePageOptions options_;
  Bitmap content_;
  std::int64_t scrollY_ = 0;
  std::vector<std::size_t> hiddenList_;
  std::vector<std::size_t> probeEntries_;
  std::int64_t pendingScroll_ = 0;
  std::pair<std::int64_t, std::int64_t> pendingBands_{0, 0};
  std::vector<std::string> pendingIDs_;
};

}  // namespace kvn::test
