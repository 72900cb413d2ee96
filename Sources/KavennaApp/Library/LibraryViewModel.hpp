#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sigc++/signal.h>

#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// The state object of the library window: the one view model of the process, created and owned
// by the application object. It opens no window and builds no dialog: it announces, through its
// signals, and the application's windows show. Main thread only.
//
// This is the part of the view model that the application shell calls: the start-up alerts,
// the confirmed-capture road and what the menus ask for. It does not open a library yet, so no
// item is ever selected, the start-up alerts never have a reason to appear and the library
// pane's commands have nothing to act on.
class LibraryViewModel {
 public:
  LibraryViewModel();
  ~LibraryViewModel();
  LibraryViewModel(const LibraryViewModel&) = delete;
  LibraryViewModel& operator=(const LibraryViewModel&) = delete;

  // The three start-up alerts, asked for in this order each time the main window is shown.
  // Each decides itself whether it is needed and appears at most once per process; without an
  // open library none of them is needed.
  void presentDuplicateInstanceAlertIfNeeded();
  void presentBookmarkAlertIfNeeded();
  void presentStartupLockAlertIfNeeded();

  // Asks for the browse-and-capture window on the URL text, trimmed of white space and line
  // breaks at both ends, with the message when there is one: the view model announces the
  // request and the application opens the window. A text that trims to nothing does nothing.
  void openConfirmedCapture(std::string_view urlString,
                            const std::optional<std::string>& message = std::nullopt);
  sigc::signal<void(const std::string&, const std::optional<std::string>&)>&
  signalCaptureRequested() {
    return captureRequested_;
  }

  // Whether the library may be written now; opening the browse-and-capture window and starting
  // a capture stop when it is false. False once the library is read-only, after announcing the
  // read-only message for an alert; otherwise true.
  bool ensureWritableForIngest();
  // Emitted with the read-only message each time a write is refused; the application shows it
  // in an alert.
  sigc::signal<void(const std::string&)>& signalReadOnlyAlertRequested() {
    return readOnlyAlertRequested_;
  }

  // Makes the running library read-only until the process ends. The settings window calls it
  // once the library has been copied to a new location for the next launch: whatever the
  // running library stored after the copy would stay behind in the old folder and be missing
  // from the library that opens next time. `message` says so to the user.
  void enterReadOnlyMode(std::string message);
  bool isReadOnly() const { return readOnlyMessage_.has_value(); }
  const std::optional<std::string>& readOnlyMessage() const { return readOnlyMessage_; }
  sigc::signal<void()>& signalReadOnlyChanged() { return readOnlyChanged_; }

  // The item shown in the detail pane.
  std::optional<ItemMetadata> selectedItem() const { return selectedItem_; }

  // A counter the main window watches: each change puts keyboard focus into its search field.
  std::int64_t searchFocusToken() const { return searchFocusToken_; }
  void setSearchFocusToken(std::int64_t token);
  sigc::signal<void(std::int64_t)>& signalSearchFocusTokenChanged() {
    return searchFocusTokenChanged_;
  }

  // The library pane's commands of the menus. Each reads the current state itself and does
  // nothing when there is nothing to act on.
  void showCaptureWaiting();
  void quickPreviewSelectedItem();
  void requestDeleteSelection();

 private:
  std::optional<ItemMetadata> selectedItem_;
  sigc::signal<void(const std::string&, const std::optional<std::string>&)> captureRequested_;
  std::optional<std::string> readOnlyMessage_;
  sigc::signal<void()> readOnlyChanged_;
  sigc::signal<void(const std::string&)> readOnlyAlertRequested_;
  std::int64_t searchFocusToken_ = 0;
  sigc::signal<void(std::int64_t)> searchFocusTokenChanged_;
};

}  // namespace kvn
