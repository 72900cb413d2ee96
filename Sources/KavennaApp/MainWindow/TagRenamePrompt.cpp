#include "KavennaApp/MainWindow/TagRenamePrompt.hpp"

#include <utility>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"

namespace kvn {

TagRenamePrompt::TagRenamePrompt(Gtk::Window* parent, const std::string& currentName,
                                 Completion completion)
    : dialog_(std::make_unique<Gtk::MessageDialog>(KVNLocalization::text("タグ名を変更"), false,
                                                   Gtk::MessageType::QUESTION,
                                                   Gtk::ButtonsType::NONE, true)),
      completion_(std::move(completion)) {
  Gtk::MessageDialog& dialog = *dialog_;
  if (parent) dialog.set_transient_for(*parent);
  dialog.set_hide_on_close(true);
  dialog.set_secondary_text(KVNLocalization::text(
      "タグ「%@」を持つすべてのアイテムに反映します。変更先のタグが既に付いている場合は1つにまとめます。",
      {currentName}));
  keepMessageDialogLinesReadable(dialog);

  field_ = Gtk::make_managed<Gtk::Entry>();
  field_->set_text(currentName);
  field_->set_placeholder_text(KVNLocalization::text("新しいタグ名"));
  field_->set_size_request(fieldWidth, fieldHeight);
  field_->set_activates_default(true);
  dialog.get_message_area()->append(*field_);

  dialog.add_button(KVNLocalization::text("キャンセル"), Gtk::ResponseType::CANCEL);
  Gtk::Button* rename = dialog.add_button(KVNLocalization::text("変更"), Gtk::ResponseType::OK);
  rename->add_css_class("suggested-action");
  dialog.set_default_response(Gtk::ResponseType::OK);
  dialog.signal_response().connect([this](int response) { finish(response); });
  dialog.present();
  field_->grab_focus();
}

TagRenamePrompt::~TagRenamePrompt() = default;

void TagRenamePrompt::answer(bool rename) {
  dialog_->response(rename ? Gtk::ResponseType::OK : Gtk::ResponseType::CANCEL);
}

void TagRenamePrompt::finish(int response) {
  if (!completion_) return;
  std::optional<std::string> newName;
  if (response == Gtk::ResponseType::OK) newName = field_->get_text();
  dialog_->hide();
  // Taken out first: the completion may release this prompt.
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  completion(std::move(newName));
}

}  // namespace kvn
