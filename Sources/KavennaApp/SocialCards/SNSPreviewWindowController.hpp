#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"

namespace kvn {

class SNSPreviewView;

// The controller of the social-card preview window, owned by the application: one such window
// at a time, for one item. Opening it for the item it shows refreshes it in place with the item
// as given (size and position kept); opening it for another item closes it and builds a new
// window. Closing the window lets it go, so the next opening builds a new one at the default
// size. Main thread only.
class SNSPreviewWindowController {
 public:
  // The content width of a new window, and the share of the work area's height it takes, at
  // least the least height.
  static constexpr int defaultWidth = 560;
  static constexpr double heightShare = 0.8;
  static constexpr int leastDefaultHeight = 480;
  // The window can be made no smaller: a card and its margins stay readable.
  static constexpr int minimumWidth = 510;
  static constexpr int minimumHeight = 400;
  // The work area assumed when no monitor is known.
  static constexpr int unknownWorkareaWidth = 1280;
  static constexpr int unknownWorkareaHeight = 800;

  // The keys that close the window.
  static constexpr std::array<const char*, 2> closeAccelerators = {"Escape", "<Control>w"};

  // `application`: the application the window belongs to while open; null: a window of its own.
  explicit SNSPreviewWindowController(Gtk::Application* application = nullptr);
  ~SNSPreviewWindowController();
  SNSPreviewWindowController(const SNSPreviewWindowController&) = delete;
  SNSPreviewWindowController& operator=(const SNSPreviewWindowController&) = delete;

  // The default size of a new window on a work area: 560 wide, and 80 % of the work area's
  // height rounded down, at least 480 (640 without a known work area).
  static std::pair<int, int> defaultSize(std::optional<MonitorWorkarea> workarea);

  // The item's saved Open Graph image inside its folder in `store`; none when the item names no
  // image or the name would lead out of the folder.
  static std::optional<std::filesystem::path> ogImageFile(const ItemMetadata& item,
                                                          const LibraryStore& store);

  // Shows the preview of `item` with its saved image `ogImageFile`.
  void open(const ItemMetadata& item, std::optional<std::filesystem::path> ogImageFile);
  // Closes the window, if one is open. The application calls this at its shutdown.
  void closeWindow();

  // The open window and its content, null when none is open; for tests and screenshots.
  Gtk::Window* window() const { return window_.get(); }
  SNSPreviewView* view() const { return view_; }
  const std::optional<std::string>& currentItemID() const { return currentItemID_; }

 private:
  void createWindow();
  void showView(const ItemMetadata& item, std::optional<std::filesystem::path> ogImageFile);

  Gtk::Application* application_;
  std::unique_ptr<Gtk::Window> window_;
  SNSPreviewView* view_ = nullptr;
  std::optional<std::string> currentItemID_;
  sigc::connection hidden_;
  // Counts the views shown, so a close asked by a view that was replaced since does nothing.
  std::uint64_t viewSerial_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kvn
