#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtkmm/window.h>

#include "KavennaApp/Compare/GenerationCompareView.hpp"

namespace kvn {

// The one compare window of the application, owned by the application. Opening it for the item
// it already shows brings it to the front and keeps the chosen pair and mode; opening it for
// another item closes it and builds a new window, which starts afresh. A closed window is
// dropped, so the next opening builds a new one at the default size. Escape and Ctrl+W close it,
// as they close the other secondary windows.
class CompareWindowController {
 public:
  // The smallest size of the window, and the share of the work area its default size takes.
  static constexpr int minimumWidth = 600;
  static constexpr int minimumHeight = 400;
  static constexpr double workareaShare = 0.7;
  // The work area assumed when no monitor reports one.
  static constexpr int fallbackWorkareaWidth = 1280;
  static constexpr int fallbackWorkareaHeight = 800;
  // The keys that close the window.
  static constexpr std::array<const char*, 2> closeAccelerators = {"Escape", "<Control>w"};

  // The default size of a new window on a work area of that size: per axis the larger of 70 %
  // of it and the minimum.
  static std::pair<int, int> defaultSize(std::optional<std::pair<int, int>> workarea);

  // The windows' pages are let go of on `releases`.
  explicit CompareWindowController(std::shared_ptr<ReleaseQueue> releases);
  ~CompareWindowController();
  CompareWindowController(const CompareWindowController&) = delete;
  CompareWindowController& operator=(const CompareWindowController&) = delete;

  // Shows `item` in the compare window, its images resolved by `resolveImage`. With `mode` the
  // window shows that mode, also when it already showed the item; a list that ranks pages by
  // their pixel difference opens the difference it ranked.
  void open(const ItemMetadata& item, GenerationCompareView::ImageResolver resolveImage,
            std::optional<CompareMode> mode = std::nullopt);
  // Closes the window, if one is open.
  void close();

  // The decoder of the pages in the windows opened after; the capture image loader when none.
  // For tests that count the decodes.
  void setImageDecoder(GenerationCompareView::ImageDecoder decodeImage) {
    decodeImage_ = std::move(decodeImage);
  }

  // The open window and its view, null when none; for tests and screenshots.
  Gtk::Window* window() const { return window_.get(); }
  GenerationCompareView* view() const { return view_; }
  const std::optional<std::string>& currentItemID() const { return currentItemID_; }

 private:
  std::shared_ptr<ReleaseQueue> releases_;
  std::unique_ptr<Gtk::Window> window_;
  GenerationCompareView* view_ = nullptr;
  std::optional<std::string> currentItemID_;
  GenerationCompareView::ImageDecoder decodeImage_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kvn
