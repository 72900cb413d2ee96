#pragma once

#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include "KavennaApp/Library/GIFExportProgress.hpp"

namespace kvn {

// The modal sheet over the main window while a GIF export runs: the frames rendered so far (a
// determinate bar with "120 / 300 フレーム" once the total is known, a small spinner before),
// a note that it may take a while, and "キャンセル". The user cannot close it (no close button,
// no Escape): only the export's end closes it, when the progress leaves the view model. Cancel
// marks the progress as cancelling and stops the export; the sheet then shows
// "キャンセルしています…" until the export notices. Main thread only.
class GIFExportProgressSheet : public Gtk::Window {
 public:
  static constexpr int sheetWidth = 380;

  GIFExportProgressSheet(Gtk::Window* parent, std::shared_ptr<GIFExportProgress> progress);
  ~GIFExportProgressSheet() override;

  const std::shared_ptr<GIFExportProgress>& progress() const { return progress_; }

  // The parts, for tests and the screenshot tour.
  Gtk::Label& title() { return title_; }
  Gtk::ProgressBar& bar() { return bar_; }
  Gtk::Label& frameText() { return frameText_; }
  Gtk::Spinner& waitingSpinner() { return waitingSpinner_; }
  Gtk::Label& note() { return note_; }
  Gtk::Box& cancellingRow() { return cancellingRow_; }
  Gtk::Button& cancelButton() { return cancel_; }

 private:
  void refresh();

  std::shared_ptr<GIFExportProgress> progress_;
  Gtk::Box content_{Gtk::Orientation::VERTICAL, 16};
  Gtk::Label title_;
  Gtk::Box determinate_{Gtk::Orientation::VERTICAL, 6};
  Gtk::ProgressBar bar_;
  Gtk::Label frameText_;
  Gtk::Spinner waitingSpinner_;
  Gtk::Label note_;
  Gtk::Box buttonRow_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box cancellingRow_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Spinner cancellingSpinner_;
  Gtk::Label cancellingText_;
  Gtk::Button cancel_;
  sigc::connection changed_;
};

}  // namespace kvn
