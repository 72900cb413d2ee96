#include "KavennaApp/Library/LibraryViewModel.hpp"

#include "KVNCore/Text/UnicodeWhitespace.hpp"

namespace kvn {

LibraryViewModel::LibraryViewModel() = default;
LibraryViewModel::~LibraryViewModel() = default;

// Another running copy of the application in this session receives this process's request
// instead (the application is single-instance on the session bus), and without an open library
// there is no lock or folder to ask about, so none of the three alerts is ever needed here.
void LibraryViewModel::presentDuplicateInstanceAlertIfNeeded() {}
void LibraryViewModel::presentBookmarkAlertIfNeeded() {}
void LibraryViewModel::presentStartupLockAlertIfNeeded() {}

void LibraryViewModel::openConfirmedCapture(std::string_view urlString,
                                            const std::optional<std::string>& message) {
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(urlString);
  if (trimmed.empty()) return;
  captureRequested_.emit(std::string(trimmed), message);
}

bool LibraryViewModel::ensureWritableForIngest() {
  if (!readOnlyMessage_) return true;
  readOnlyAlertRequested_.emit(*readOnlyMessage_);
  return false;
}

void LibraryViewModel::enterReadOnlyMode(std::string message) {
  readOnlyMessage_ = std::move(message);
  readOnlyChanged_.emit();
}

void LibraryViewModel::setSearchFocusToken(std::int64_t token) {
  if (token == searchFocusToken_) return;
  searchFocusToken_ = token;
  searchFocusTokenChanged_.emit(token);
}

// The library pane does not exist yet: there is no waiting list to switch to and no item that
// could be selected, so these find nothing to do.
void LibraryViewModel::showCaptureWaiting() {}

void LibraryViewModel::quickPreviewSelectedItem() {}
void LibraryViewModel::requestDeleteSelection() {}

}  // namespace kvn
