/*
 * Builds and shows a modal warning about an unsaved note, and turns the toolkit's response numbers
 * into an Answer. present() returns the owned dialog while it is still open, and the answer
 * arrives later through the callback. The callback must be callable, since the response handler
 * invokes it unchecked.
 */
#include "KavennaApp/ItemDetail/UnsavedNoteQuestion.hpp"

#include <gtkmm/button.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"

namespace kvn::UnsavedNoteQuestion {

namespace {

// The discarding answer's own response: the toolkit's REJECT would also be what some ways of
// closing a dialog report.
constexpr int discardResponse = 1;

}  // namespace

std::unique_ptr<Gtk::MessageDialog> present(Gtk::Window* parent, Ending ending,
                                            std::function<void(Answer)> answered) {
  auto dialog = std::make_unique<Gtk::MessageDialog>(
      KVNLocalization::text(ending == Ending::quit ? "終了する前にメモを保存しますか？"
                                                   : "閉じる前にメモを保存しますか？"),
      false, Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
  if (parent) dialog->set_transient_for(*parent);
  // Closing only hides the window, because the returned unique_ptr still owns the object.
  dialog->set_hide_on_close(true);
  dialog->set_secondary_text(
      KVNLocalization::text("保存しないと、入力したメモは失われます。"));
  keepMessageDialogLinesReadable(*dialog);
  Gtk::Button* discard =
      dialog->add_button(KVNLocalization::text("保存しない"), discardResponse);
  discard->add_css_class("destructive-action");
  dialog->add_button(KVNLocalization::text("キャンセル"), Gtk::ResponseType::CANCEL);
  Gtk::Button* save = dialog->add_button(KVNLocalization::text("保存"), Gtk::ResponseType::OK);
  save->add_css_class("suggested-action");
  dialog->set_default_response(Gtk::ResponseType::OK);
  dialog->signal_response().connect([answered = std::move(answered)](int response) {
    if (response == Gtk::ResponseType::OK) {
      answered(Answer::save);
    } else if (response == discardResponse) {
      answered(Answer::discard);
    } else {
      // Closing the window or pressing Escape arrives here with a response such as DELETE_EVENT;
      // whatever is neither OK nor 1 is reported as a cancel.
      answered(Answer::cancel);
    }
  });
  dialog->present();
  return dialog;
}

}  // namespace kvn::UnsavedNoteQuestion
