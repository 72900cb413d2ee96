/*
 * Holds one alert and one folder panel at a time, each beside a copy of the request it came from,
 * which is where the answer's callback is found. Both kinds of answer hide and release the dialog
 * first and run the callback last, because the callback may lead to another request that fills the
 * same members. `closeAll` differs: it drops dialogs and requests at once and runs no callback.
 */
#include "KavennaApp/Shell/StartupAlertPresenter.hpp"

#include <utility>

#include <giomm/file.h>
#include <gtkmm/button.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppLog.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"

namespace kvn {

StartupAlertPresenter::StartupAlertPresenter(LibraryViewModel& viewModel,
                                             std::function<Gtk::Window*()> parent)
    : parent_(std::move(parent)),
      alertRequested_(viewModel.signalStartupAlertRequested().connect(
          [this](const StartupAlert& alert) { present(alert); })),
      panelRequested_(viewModel.signalFolderPanelRequested().connect(
          [this](const FolderPanelRequest& request) { presentFolderPanel(request); })) {}

StartupAlertPresenter::~StartupAlertPresenter() {
  alertRequested_.disconnect();
  panelRequested_.disconnect();
}

void StartupAlertPresenter::present(const StartupAlert& alert) {
  // An alert still on screen gives way to the new one; its dismissal is not run, since only the
  // response handler does that.
  closeAlert();
  // The handler below reads the buttons and the dismissal from this copy, long after the signal's
  // argument may be gone.
  shown_ = alert;
  alert_ = std::make_unique<Gtk::MessageDialog>(alert.title, false, Gtk::MessageType::WARNING,
                                                Gtk::ButtonsType::NONE, true);
  Gtk::MessageDialog& dialog = *alert_;
  dialog.set_title("Kavenna");
  dialog.set_secondary_text(alert.message);
  keepMessageDialogLinesReadable(dialog);
  dialog.set_hide_on_close(true);
  if (Gtk::Window* parent = parent_ ? parent_() : nullptr) dialog.set_transient_for(*parent);
  // Button responses are their positions; the toolkit's own responses (closing the alert) are
  // negative and mean no choice.
  for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
    dialog.add_button(alert.buttons[index].title, static_cast<int>(index));
  }
  if (!alert.buttons.empty()) dialog.set_default_response(0);
  dialog.signal_response().connect([this](int response) {
    // The dismissal stands unless the response is a button's position: with two buttons, 0 and 1
    // pick their actions, while closing the alert (-4) keeps the dismissal. The action is copied
    // because a new alert overwrites `shown_`.
    std::function<void()> action = shown_.dismissed;
    if (response >= 0 && static_cast<std::size_t>(response) < shown_.buttons.size()) {
      action = shown_.buttons[static_cast<std::size_t>(response)].action;
    }
    // Must come before the action: if the action shows another alert, closing afterwards would
    // take that one away.
    closeAlert();
    if (action) action();
  });
  AppLog::store().info(KVNLocalization::text("起動時の警告を表示します: %@", {alert.title}));
  dialog.present();
}

void StartupAlertPresenter::closeAlert() {
  if (!alert_) return;
  alert_->hide();
  // The dialog may be answering right now; it goes on the next turn of the main loop.
  releaseLater(alert_);
}

void StartupAlertPresenter::closeAll() {
  // The dialogs are destroyed here without waiting for the main loop, so this must not be called
  // from one of their own response handlers.
  if (alert_) alert_->hide();
  alert_.reset();
  shown_ = StartupAlert{};
  if (panel_) panel_->hide();
  panel_.reset();
  panelRequest_ = FolderPanelRequest{};
}

void StartupAlertPresenter::presentFolderPanel(const FolderPanelRequest& request) {
  panelRequest_ = request;
  panel_ = Gtk::FileChooserNative::create(request.message, Gtk::FileChooser::Action::SELECT_FOLDER,
                                          request.acceptLabel, KVNLocalization::text("キャンセル"));
  if (Gtk::Window* parent = parent_ ? parent_() : nullptr) panel_->set_transient_for(*parent);
  panel_->set_modal(true);
  panel_->set_create_folders(request.canCreateFolders);
  panel_->signal_response().connect([this](int response) {
    // Stays empty for every response but ACCEPT, which tells the callback that no folder was
    // chosen.
    std::optional<std::filesystem::path> folder;
    if (response == Gtk::ResponseType::ACCEPT) {
      if (const Glib::RefPtr<Gio::File> file = panel_->get_file()) folder = file->get_path();
    }
    answerFolderPanel(folder);
  });
  panel_->show();
}

void StartupAlertPresenter::answerFolderPanel(const std::optional<std::filesystem::path>& folder) {
  if (!panel_) return;
  panel_->hide();
  releaseLater(panel_);
  // Emptied before the callback runs, so the same request cannot be answered twice, and a new
  // panel requested by the callback keeps its own request.
  const FolderPanelRequest request = std::exchange(panelRequest_, FolderPanelRequest{});
  if (request.chosen) request.chosen(folder);
}

}  // namespace kvn
