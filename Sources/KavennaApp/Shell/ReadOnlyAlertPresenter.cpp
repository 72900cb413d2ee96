/*
 * Routes each announcement of the view model to a single dialog, built on first use and then given
 * the new message, so a second refusal replaces the text on screen instead of stacking another
 * window.
 */
#include "KavennaApp/Shell/ReadOnlyAlertPresenter.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Widgets/ActiveWindow.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"

namespace kvn {

ReadOnlyAlertPresenter::ReadOnlyAlertPresenter(LibraryViewModel& viewModel)
    : announcement_(viewModel.signalReadOnlyAlertRequested().connect(
          [this](const std::string& message) { present(message); })) {}

// The slot captures `this`, and the view model lives on after this object, so the connection must
// end here.
ReadOnlyAlertPresenter::~ReadOnlyAlertPresenter() { announcement_.disconnect(); }

void ReadOnlyAlertPresenter::present(const std::string& message) {
  if (!alert_) {
    alert_ = std::make_unique<Gtk::MessageDialog>(
        KVNLocalization::text("ライブラリは読み取り専用です"), false, Gtk::MessageType::INFO,
        Gtk::ButtonsType::OK, false);
    // Closing must not destroy the dialog, since `alert_` is presented again later.
    alert_->set_hide_on_close(true);
    alert_->signal_response().connect([this](int) { alert_->hide(); });
    // The parent is chosen once, when the dialog is made; later announcements keep it.
    if (Gtk::Window* parent = activeApplicationWindow()) alert_->set_transient_for(*parent);
  }
  alert_->set_secondary_text(message);
  keepMessageDialogLinesReadable(*alert_);
  alert_->present();
}

}  // namespace kvn
