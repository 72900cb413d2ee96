#pragma once

#include <memory>
#include <string>

#include <gtkmm/messagedialog.h>
#include <sigc++/connection.h>

namespace kvn {

class LibraryViewModel;

// Shows the view model's announcements of refused writes: an alert titled that the library is
// read-only, with the view model's message, over the application's active window. The alert is
// made on the first announcement and kept; a later one shows it again. Owned by the
// application, which keeps the view model alive longer. Main thread only.
class ReadOnlyAlertPresenter {
 public:
  explicit ReadOnlyAlertPresenter(LibraryViewModel& viewModel);
  ~ReadOnlyAlertPresenter();

  ReadOnlyAlertPresenter(const ReadOnlyAlertPresenter&) = delete;
  ReadOnlyAlertPresenter& operator=(const ReadOnlyAlertPresenter&) = delete;

  // The alert, null until the first announcement; hidden once answered. For tests.
  Gtk::MessageDialog* alert() const { return alert_.get(); }

 private:
  void present(const std::string& message);

  std::unique_ptr<Gtk::MessageDialog> alert_;
  sigc::connection announcement_;
};

}  // namespace kvn
