#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtkmm/messagedialog.h>

namespace kvn {

class LibraryViewModel;

// The owner of the browse-and-capture window, where the user looks at a page and confirms its
// capture. The application owns the one controller and sends every request to capture to its
// `open`. Main thread only.
//
// The browse-and-capture window itself is not built yet: in its place the controller shows one
// notice window, titled like the capture window, that names the requested page and says that
// capturing is not available yet. The notice is kept and re-targeted like the real window.
class BrowseCaptureWindowController {
 public:
  BrowseCaptureWindowController() = default;
  BrowseCaptureWindowController(const BrowseCaptureWindowController&) = delete;
  BrowseCaptureWindowController& operator=(const BrowseCaptureWindowController&) = delete;

  // Opens the window on the URL text (trimmed of white space and line breaks at both ends;
  // none or an empty text opens it without a page) and shows the message when given, or
  // brings the open window to the front and re-targets it. Returns at once when the view
  // model's write gate refuses.
  void open(LibraryViewModel& viewModel, const std::optional<std::string>& initialURL,
            const std::optional<std::string>& message);

  // Brings the window, when there is one, to the front. Called after a request that came from
  // another program, so the window the request opened is the one the user sees.
  void activateApplicationAndBringCaptureToFront();

  // Destroys the window; the next `open` makes a new one. The application calls this at its
  // shutdown.
  void closeWindow() { window_.reset(); }

  // The window while it exists, for tests.
  Gtk::Window* window() const { return window_.get(); }
  // The page the window was last opened on, none for an empty window.
  const std::optional<std::string>& captureStartURL() const { return captureStartURL_; }

 private:
  void showNotice(const std::optional<std::string>& message);

  std::unique_ptr<Gtk::MessageDialog> window_;
  std::optional<std::string> captureStartURL_;
};

}  // namespace kvn
