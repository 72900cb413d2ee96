#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

namespace kvn {

class BodyTextView;

// The controller of the body-text window, owned by the application: one such window at a time.
// Opening it while it is open puts the new title and text into the same window, which keeps its
// size and place and comes to the front. Closing the window lets it go, so the next opening
// builds a new one at the default size, centred.
class BodyTextWindowController {
 public:
  struct Services {
    // The application the window belongs to while it is open; null: a window of its own.
    Gtk::Application* application = nullptr;
  };

  // The keys that close the window.
  static constexpr std::array<const char*, 2> closeAccelerators = {"Escape", "<Control>w"};
  // A page title can be of any length; the window title quotes at most this many bytes of it.
  static constexpr std::size_t maximumTitleBytes = 300;

  // Installs the window's style sheet on the display. The application calls it at start-up,
  // before its first window shows: a style sheet added later makes the toolkit restyle every
  // widget of the open windows, which would hold the first opening of this one. Main thread.
  static void installStyle();

  BodyTextWindowController();
  explicit BodyTextWindowController(Services services);
  ~BodyTextWindowController();
  BodyTextWindowController(const BodyTextWindowController&) = delete;
  BodyTextWindowController& operator=(const BodyTextWindowController&) = delete;

  // Shows `bodyText` of the page titled `title`; absent or empty: no text was extracted.
  void open(const std::string& title, const std::optional<std::string>& bodyText);
  // Closes the window, if one is open. The application calls this at its shutdown.
  void closeWindow();

  // The open window and its content, null when none is open. For tests and screenshots.
  Gtk::Window* window() const { return window_.get(); }
  BodyTextView* view() const { return view_; }

 private:
  void createWindow();

  Services services_;
  std::unique_ptr<Gtk::Window> window_;
  BodyTextView* view_ = nullptr;
  sigc::connection hidden_;
};

}  // namespace kvn
