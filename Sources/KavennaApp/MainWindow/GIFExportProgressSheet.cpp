/*
 * Shows the state of a running GIF export and passes the user's wish to cancel on to it. The
 * shared progress object holds all the state: its change signal leads to a refresh that reads
 * everything anew, and the cancel button only calls into it. The sheet does not close itself, so
 * its owner has to take it down when the export ends.
 */
#include "KavennaApp/MainWindow/GIFExportProgressSheet.hpp"

#include <utility>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

constexpr int padding = 24;

void styleSecondary(Gtk::Label& label) {
  label.set_xalign(0);
  label.set_wrap(true);
  label.add_css_class(MainWindowStyle::calloutClass);
  label.add_css_class(AppTheme::secondaryTextClass);
}

}  // namespace

GIFExportProgressSheet::GIFExportProgressSheet(Gtk::Window* parent,
                                               std::shared_ptr<GIFExportProgress> progress)
    : progress_(std::move(progress)) {
  MainWindowStyle::install();
  set_title(KVNLocalization::text("GIFを書き出しています"));
  if (parent) set_transient_for(*parent);
  set_modal(true);
  set_resizable(false);
  // Only the export's end closes the sheet.
  set_deletable(false);
  // Returning true stops the close request. The false argument places this handler before the
  // default one, which would otherwise close the window first.
  signal_close_request().connect([] { return true; }, false);
  set_default_size(sheetWidth, -1);

  content_.set_margin(padding);
  // The padding is taken off both sides: 380 - 2 * 24 leaves 332 pixels for the content.
  content_.set_size_request(sheetWidth - 2 * padding, -1);
  content_.add_css_class(AppTheme::surfaceBackgroundClass);

  title_.set_text(KVNLocalization::text("GIFを書き出しています"));
  title_.set_xalign(0);
  title_.add_css_class(MainWindowStyle::headlineClass);
  content_.append(title_);

  bar_.set_hexpand(true);
  determinate_.append(bar_);
  styleSecondary(frameText_);
  frameText_.add_css_class(MainWindowStyle::tabularDigitsClass);
  determinate_.append(frameText_);
  content_.append(determinate_);
  waitingSpinner_.set_halign(Gtk::Align::START);
  content_.append(waitingSpinner_);

  note_.set_text(KVNLocalization::text("動画の長さによって数十秒かかることがあります。"));
  styleSecondary(note_);
  content_.append(note_);

  cancellingText_.set_text(KVNLocalization::text("キャンセルしています…"));
  styleSecondary(cancellingText_);
  cancellingRow_.append(cancellingSpinner_);
  cancellingRow_.append(cancellingText_);
  cancellingRow_.set_valign(Gtk::Align::CENTER);
  cancellingRow_.set_hexpand(true);
  buttonRow_.append(cancellingRow_);
  cancel_.set_label(KVNLocalization::text("キャンセル"));
  cancel_.set_halign(Gtk::Align::END);
  cancel_.set_hexpand(true);
  buttonRow_.append(cancel_);
  content_.append(buttonRow_);
  // No widget changes here; the button greys out when a refresh finds the progress cancelling.
  cancel_.signal_clicked().connect([this] { progress_->cancel(); });

  set_child(content_);
  add_css_class(AppTheme::surfaceBackgroundClass);
  changed_ = progress_->signalChanged().connect([this] { refresh(); });
  // The export may have moved on before the signal was connected, so the first state is read
  // directly.
  refresh();
}

// The progress is shared and can outlive the sheet, and the handler holds a bare this, so the
// connection must be cut before the members go.
GIFExportProgressSheet::~GIFExportProgressSheet() { changed_.disconnect(); }

void GIFExportProgressSheet::refresh() {
  // A total below 1 means the frame count is not known yet, and the spinner stands in for the bar.
  // With 120 of 300 frames the bar and the text appear instead.
  const bool known = progress_->totalFrames() >= 1;
  determinate_.set_visible(known);
  waitingSpinner_.set_visible(!known);
  waitingSpinner_.set_spinning(!known);
  if (known) {
    bar_.set_fraction(progress_->fractionCompleted());
    frameText_.set_text(KVNLocalization::text(
        "%lld / %lld フレーム", {progress_->completedFrames(), progress_->totalFrames()}));
  }
  const bool cancelling = progress_->isCancelling();
  cancellingRow_.set_visible(cancelling);
  // The spinner turns only while its row is visible.
  cancellingSpinner_.set_spinning(cancelling);
  cancel_.set_sensitive(!cancelling);
}

}  // namespace kvn
