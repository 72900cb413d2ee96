/*
 * Stacks the window's rows, shows either the workflow rows or the adjustment bar, and routes a
 * capture request to the owner. The button and Ctrl+S both enter requestCapture, which calls
 * onCapture directly or first opens a confirmation whose answer calls it. The model's property
 * signal drives refresh, which decides what is visible. While confirmation_ holds a dialog,
 * further requests are ignored.
 */
#include "KavennaApp/BrowseWindow/BrowseCaptureView.hpp"

#include <utility>
#include <vector>

#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"

namespace kvn {

// The workflow bar receives a reference to picker_, so picker_ must stay declared before
// workflow_: members are built in declaration order and destroyed in reverse.
BrowseCaptureView::BrowseCaptureView(BrowseModel& model, Callbacks callbacks)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(model),
      callbacks_(std::move(callbacks)),
      navigation_(model),
      workflow_(model, picker_,
                BrowseWorkflowBar::Actions{
                    .requestCapture = [this] { requestCapture(); },
                    // Adjustment always starts on the PC pane; the bar moves it to another.
                    .beginPageAdjustment = [this] { model_.beginAdjustment(ResponsiveWidth::pc); },
                }),
      adjustment_(model),
      strip_(model, [this] {
        if (callbacks_.onCancelCapture) callbacks_.onCancelCapture();
      }) {
  // The selection is set before the signal is connected, so taking over the model's value does not
  // write it back.
  picker_.setSelection(model_.state().pageAppearance);
  picker_.signalSelectionChanged().connect(
      [this](CapturePageAppearance appearance) { model_.setPageAppearance(appearance); });

  strip_.set_vexpand(true);
  append(navigation_);
  append(navigationSeparator_);
  append(workflow_);
  append(workflowSeparator_);
  append(guidance_);
  append(adjustment_);
  append(stripSeparator_);
  append(strip_);

  // Ctrl+S and Ctrl+W anywhere in the window, also while a page has the focus.
  auto shortcuts = Gtk::ShortcutController::create();
  shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
  shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  shortcuts->add_shortcut(Gtk::Shortcut::create(
      Gtk::ShortcutTrigger::parse_string("<Control>s"),
      Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
        // Returning false leaves the key unhandled, so it can travel on to the focused widget.
        if (!workflow_.captureButton().is_sensitive()) return false;
        requestCapture();
        return true;
      })));
  // Ctrl+W closes the window as its close button does, which also stops a running capture.
  shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("<Control>w"),
                                                Gtk::NamedAction::create("window.close")));
  add_controller(shortcuts);

  model_.signalPropertyChanged().connect(
      sigc::hide(sigc::mem_fun(*this, &BrowseCaptureView::refresh)));
  refresh();
}

// A confirmation that is still open is a window of its own, so it is taken off the screen before
// the members are destroyed.
BrowseCaptureView::~BrowseCaptureView() {
  if (confirmation_) confirmation_->hide();
}

void BrowseCaptureView::refresh() {
  const BrowseModelState& state = model_.state();
  const bool adjusting = state.activeAdjustmentWidth.has_value();
  workflow_.set_visible(!adjusting);
  workflowSeparator_.set_visible(!adjusting);
  guidance_.set_visible(!adjusting);
  adjustment_.set_visible(adjusting);
  // A choice made in the picker comes back here through the model already equal, so it is not set
  // a second time.
  if (picker_.selection() != state.pageAppearance) picker_.setSelection(state.pageAppearance);
  picker_.setDisabled(state.isBusy);
}

void BrowseCaptureView::requestCapture() {
  // Checked here as well as by the button's state, since this method is public. An open
  // confirmation blocks a second one.
  if (!model_.canCapture() || confirmation_) return;
  if (model_.shouldConfirmDifferentCaptureURL()) {
    showDifferentURLConfirmation();
    return;
  }
  if (callbacks_.onCapture) callbacks_.onCapture(false);
}

void BrowseCaptureView::showDifferentURLConfirmation() {
  const BrowseModelState& state = model_.state();
  const std::string start = state.captureStartURL.value_or("");
  // Without a capture target the text of the address field is shown as the current URL.
  const std::string current = model_.captureTargetURL().value_or(state.urlText);
  confirmation_ = std::make_unique<Gtk::MessageDialog>(
      KVNLocalization::text("最初に開いたURLと違います"), false, Gtk::MessageType::QUESTION,
      Gtk::ButtonsType::NONE, true);
  Gtk::MessageDialog& dialog = *confirmation_;
  // Only a page that waits for capture stays in the capture queue.
  const bool originWaits = callbacks_.isOriginItemWaiting && callbacks_.isOriginItemWaiting();
  dialog.set_secondary_text(KVNLocalization::text(
      originWaits
          ? "最初に開いたURLとは別のURLを表示しています。リダイレクトされた可能性があります。\n\n最初: "
            "%@\n現在: %@\n\n取り込むと現在のURLを新しいページとして保存します。元のページは撮影待ちに残るため、不要な場合は削除してください。"
          : "最初に開いたURLとは別のURLを表示しています。リダイレクトされた可能性があります。\n\n最初: "
            "%@\n現在: %@\n\n取り込むと現在のURLを新しいページとして保存します。",
      {start, current}));
  keepMessageDialogLinesReadable(dialog);
  if (auto* root = dynamic_cast<Gtk::Window*>(get_root())) dialog.set_transient_for(*root);
  // GTK's predefined responses are negative, so 0 and 1 cannot collide with Cancel or with closing
  // the dialog.
  enum Response { captureAsNew = 0, captureAndDelete = 1 };
  dialog.add_button(KVNLocalization::text("このURLを新しいページとして取り込む"), captureAsNew);
  if (callbacks_.canDeleteOriginItem && callbacks_.canDeleteOriginItem()) {
    dialog.add_button(KVNLocalization::text("取り込んで、元のページを削除"), captureAndDelete);
  }
  dialog.add_button(KVNLocalization::text("キャンセル"), Gtk::ResponseType::CANCEL);
  // Enter in the fresh dialog cancels, so a capture needs a deliberate choice.
  dialog.set_default_response(Gtk::ResponseType::CANCEL);
  dialog.signal_response().connect([this](int response) {
    closeConfirmation();
    // Response 1 calls onCapture(true), response 0 calls onCapture(false); Cancel and closing the
    // dialog match neither and start nothing. The dialog is hidden first, so it is off the screen
    // when the capture begins.
    if (response == captureAsNew || response == captureAndDelete) {
      if (callbacks_.onCapture) callbacks_.onCapture(response == captureAndDelete);
    }
  });
  dialog.present();
}

void BrowseCaptureView::closeConfirmation() {
  if (!confirmation_) return;
  confirmation_->hide();
  // The dialog may be answering right now; it goes on the next turn of the main loop.
  releaseLater(confirmation_);
}

}  // namespace kvn
