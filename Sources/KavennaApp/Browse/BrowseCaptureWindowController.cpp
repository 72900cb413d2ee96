/*
 * Handles a request to open the capture window by remembering the requested page and presenting a
 * notice about it. `open` passes the write gate before it changes anything, then hands over to
 * `showNotice`, which creates the dialog on first use and refills it afterwards.
 */
#include "KavennaApp/Browse/BrowseCaptureWindowController.hpp"

#include <gtkmm/application.h>

#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KavennaApp/Services/AppLog.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"

namespace kvn {

namespace {

// Null when there is no default application or it is not a GTK one.
Gtk::Window* activeApplicationWindow() {
  auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
  return application ? application->get_active_window() : nullptr;
}

}  // namespace

void BrowseCaptureWindowController::open(LibraryViewModel& viewModel,
                                         const std::optional<std::string>& initialURL,
                                         const std::optional<std::string>& message) {
  if (!viewModel.ensureWritableForIngest()) return;
  // Cleared first, so that a request without a usable URL does not show the previous page.
  captureStartURL_.reset();
  if (initialURL) {
    const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(*initialURL);
    if (!trimmed.empty()) captureStartURL_ = std::string(trimmed);
  }
  AppLog::capture().info(
      "確認して取り込み: ウインドウを開きます: " +
      (captureStartURL_ ? LogPrivacy::url(*captureStartURL_) : std::string("(URLなし)")));
  showNotice(message);
}

void BrowseCaptureWindowController::showNotice(const std::optional<std::string>& message) {
  if (!window_) {
    window_ = std::make_unique<Gtk::MessageDialog>(
        KVNLocalization::text("確認して取り込みのウインドウはまだ用意されていません。"), false,
        Gtk::MessageType::INFO, Gtk::ButtonsType::CLOSE, false);
    window_->set_title(KVNLocalization::text("確認して取り込み"));
    // Closing only hides the dialog, so `window_` stays valid and the next request presents the
    // same one.
    window_->set_hide_on_close(true);
    window_->signal_response().connect([this](int) { window_->hide(); });
  }
  // The notice may itself be the active window, and a window must not be its own parent; it then
  // keeps the parent it had.
  if (Gtk::Window* parent = activeApplicationWindow(); parent && parent != window_.get()) {
    window_->set_transient_for(*parent);
  }
  std::string detail;
  if (captureStartURL_) detail = *captureStartURL_;
  if (message) detail += (detail.empty() ? "" : "\n\n") + *message;
  window_->set_secondary_text(detail);
  window_->present();
}

void BrowseCaptureWindowController::activateApplicationAndBringCaptureToFront() {
  if (window_) window_->present();
}

}  // namespace kvn
