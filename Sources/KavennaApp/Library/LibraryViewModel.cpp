#include "KavennaApp/Library/LibraryViewModel.hpp"

#include <gtkmm/application.h>
#include <gtkmm/messagedialog.h>

#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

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
  presentReadOnlyAlert();
  return false;
}

void LibraryViewModel::enterReadOnlyMode(std::string message) {
  readOnlyMessage_ = std::move(message);
  readOnlyChanged_.emit();
}

void LibraryViewModel::presentReadOnlyAlert() {
  if (readOnlyAlert_) {
    readOnlyAlert_->present();
    return;
  }
  Gtk::Window* parent = nullptr;
  if (auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default())) {
    parent = application->get_active_window();
  }
  auto alert = std::make_unique<Gtk::MessageDialog>(
      KVNLocalization::text("ライブラリは読み取り専用です"), false, Gtk::MessageType::INFO,
      Gtk::ButtonsType::OK, false);
  alert->set_secondary_text(*readOnlyMessage_);
  if (parent) alert->set_transient_for(*parent);
  alert->set_hide_on_close(true);
  // The alert is kept and shown again at the next refused write.
  alert->signal_response().connect([this](int) { readOnlyAlert_->hide(); });
  readOnlyAlert_ = std::move(alert);
  readOnlyAlert_->present();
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
