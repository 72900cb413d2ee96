#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffComputation.hpp"

namespace kvn {

class SiteDiffView;

// The controller of the site difference window, owned by the application: one such window at a
// time, for one site. Opening it for the site it shows brings it to the front as it is; opening
// it for another site closes it and builds a new one, which computes afresh. Closing the window
// ends its pass at once and lets the window go, so the next opening builds a new one at the
// default size.
class SiteDiffWindowController {
 public:
  struct Services {
    // The library the window lists; it must outlive the controller.
    LibraryViewModel& viewModel;
    // The application the window belongs to while it is open; null: a window of its own.
    Gtk::Application* application = nullptr;
    // Opens the generation comparison window of an item, for the rows' "比較".
    std::function<void(const std::string& itemID)> openComparison;
    // Compares one page's two images; empty: the stored captures. For tests.
    SiteDiffComputation::Measure measure;
  };

  // The keys that close the window.
  static constexpr std::array<const char*, 2> closeAccelerators = {"Escape", "<Control>w"};

  // Installs the window's style sheet on the display. The application calls it at start-up,
  // before its first window shows: a style sheet added later makes the toolkit restyle every
  // widget of the open windows, which would hold the first opening of this one. Main thread.
  static void installStyle();

  explicit SiteDiffWindowController(Services services);
  ~SiteDiffWindowController();
  SiteDiffWindowController(const SiteDiffWindowController&) = delete;
  SiteDiffWindowController& operator=(const SiteDiffWindowController&) = delete;

  // Shows the window of the site with `domain` (a lower-case host).
  void open(const std::string& domain);
  // Closes the window, if one is open, and ends its pass. The application calls this at its
  // shutdown, so no window keeps it alive.
  void closeWindow();

  // The open window and its content, null when none is open. For tests and screenshots.
  Gtk::Window* window() const { return window_.get(); }
  SiteDiffView* view() const { return view_; }
  // The domain the open window shows.
  const std::optional<std::string>& currentDomain() const { return currentDomain_; }

 private:
  void createWindow(const std::string& domain);

  Services services_;
  std::unique_ptr<Gtk::Window> window_;
  SiteDiffView* view_ = nullptr;
  std::optional<std::string> currentDomain_;
  sigc::connection hidden_;
};

}  // namespace kvn
