#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <gtkmm/filechoosernative.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include "KavennaApp/Library/FolderPanelRequest.hpp"
#include "KavennaApp/Library/StartupAlert.hpp"

namespace kvn {

class LibraryViewModel;

// Shows what the view model asks for at start-up: its alerts, as modal warnings over the main
// window with the view model's buttons in its order, and its folder panels. Asynchronous: the
// chosen button's action (or the alert's dismissal) runs when the alert has closed, and the
// panel's answer when the panel has closed. Owned by the application, which keeps the view
// model alive longer. Main thread only.
class StartupAlertPresenter {
 public:
  // `parent` gives the window the alerts and panels belong to (null: none).
  StartupAlertPresenter(LibraryViewModel& viewModel, std::function<Gtk::Window*()> parent);
  ~StartupAlertPresenter();

  StartupAlertPresenter(const StartupAlertPresenter&) = delete;
  StartupAlertPresenter& operator=(const StartupAlertPresenter&) = delete;

  // The alert on screen, null when none is. For tests, which answer it with response(index of
  // the button).
  Gtk::MessageDialog* alert() const { return alert_.get(); }
  // The folder panel on screen, null when none is. For tests.
  Gtk::FileChooserNative* folderPanel() const { return panel_.get(); }
  // Answers the panel on screen as if the user had chosen `folder` (none: cancelled).
  void answerFolderPanel(const std::optional<std::filesystem::path>& folder);
  // Closes the alert and the panel on screen without running any of their actions; at the
  // application's shutdown.
  void closeAll();

 private:
  void present(const StartupAlert& alert);
  void presentFolderPanel(const FolderPanelRequest& request);
  // Hides the alert on screen and lets it go after its handlers have returned.
  void closeAlert();

  std::function<Gtk::Window*()> parent_;
  std::unique_ptr<Gtk::MessageDialog> alert_;
  StartupAlert shown_;
  Glib::RefPtr<Gtk::FileChooserNative> panel_;
  FolderPanelRequest panelRequest_;
  sigc::connection alertRequested_;
  sigc::connection panelRequested_;
};

}  // namespace kvn
