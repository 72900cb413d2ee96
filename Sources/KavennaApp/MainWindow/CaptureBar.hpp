#pragma once

#include <functional>

#include <gtkmm/box.h>
#include <gtkmm/button.h>

namespace kvn {

class LibraryViewModel;

// The row at the top of the library window with the two ways into the library: open a page in
// the browse-and-capture window, or register many pages at once. Each button is as wide as its
// title needs and never narrower than its minimum. Main thread only.
class CaptureBar : public Gtk::Box {
 public:
  static constexpr int confirmAndCaptureMinWidth = 128;
  static constexpr int bulkRegistrationMinWidth = 150;

  // `openCaptureWindow` opens the browse-and-capture window with no page; `presentSiteRegistration`
  // shows the bulk registration sheet, and runs only when the library's write gate allows it.
  CaptureBar(LibraryViewModel& viewModel, std::function<void()> openCaptureWindow,
             std::function<void()> presentSiteRegistration);

  // "確認して取り込み": the window's default button, so Return reaches it when nothing else
  // takes the key.
  Gtk::Button& confirmAndCaptureButton() { return confirmAndCapture_; }
  // "ページを一括登録".
  Gtk::Button& bulkRegistrationButton() { return bulkRegistration_; }

 private:
  LibraryViewModel& viewModel_;
  std::function<void()> openCaptureWindow_;
  std::function<void()> presentSiteRegistration_;
  Gtk::Button confirmAndCapture_;
  Gtk::Button bulkRegistration_;
};

}  // namespace kvn
