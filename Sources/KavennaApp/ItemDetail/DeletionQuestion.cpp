#include "KavennaApp/ItemDetail/DeletionQuestion.hpp"

#include <gtkmm/button.h>

#include "KVNCore/Text/CharacterPrefix.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"

namespace kvn {

DeletionQuestion DeletionQuestion::forGeneration(const PendingDeleteGeneration& pending) {
  std::string message;
  if (!pending.path) {
    message = KVNLocalization::text("この失敗世代の記録だけを削除します。他の世代とアイテムは残ります。");
  } else if (pending.losesSearchContent) {
    message = KVNLocalization::text(
        "この世代だけを削除します。他の世代とアイテムは残ります。検索用の本文テキストも次回の撮影まで失われます。");
  } else {
    message = KVNLocalization::text("この世代だけを削除します。他の世代とアイテムは残ります。");
  }
  return {.title = KVNLocalization::text("この世代を削除しますか？"),
          .message = std::move(message),
          .confirmLabel = KVNLocalization::text("この世代だけを削除")};
}

DeletionQuestion DeletionQuestion::forItem(const std::string& itemTitle,
                                           std::int64_t generationCount) {
  // A title of any length must not make the question unreadable.
  auto [title, cut] = CharacterPrefix::of(itemTitle, quotedTitleMaximumCharacters);
  if (cut) title += "…";
  return {.title = KVNLocalization::text("アイテム全体を削除しますか？"),
          .message = KVNLocalization::text(
              "「%@」と撮影世代 %lld 件、すべての画像・メタ情報を削除します。選択中の世代だけを削除する操作ではありません。",
              {title, generationCount}),
          .confirmLabel =
              KVNLocalization::text("%lld 世代を含むアイテム全体を削除", {generationCount})};
}

DeletionQuestion DeletionQuestion::forVideo(const std::string& widthLabel) {
  return {.title = KVNLocalization::text("動画を削除しますか？"),
          .message = KVNLocalization::text("%@ のスクロール動画を削除します。", {widthLabel}),
          .confirmLabel = KVNLocalization::text("削除"),
          .warns = true};
}

std::unique_ptr<Gtk::MessageDialog> DeletionQuestion::present(
    Gtk::Window* parent, std::function<void(bool)> answered) const {
  const Gtk::MessageType type = warns ? Gtk::MessageType::WARNING : Gtk::MessageType::QUESTION;
  auto dialog =
      std::make_unique<Gtk::MessageDialog>(title, false, type, Gtk::ButtonsType::NONE, true);
  if (parent) dialog->set_transient_for(*parent);
  dialog->set_hide_on_close(true);
  dialog->set_secondary_text(message);
  keepMessageDialogLinesReadable(*dialog);
  dialog->add_button(KVNLocalization::text("キャンセル"), Gtk::ResponseType::CANCEL);
  Gtk::Button* confirm = dialog->add_button(confirmLabel, Gtk::ResponseType::OK);
  confirm->add_css_class("destructive-action");
  dialog->set_default_response(Gtk::ResponseType::CANCEL);
  dialog->signal_response().connect([answered = std::move(answered)](int response) {
    answered(response == Gtk::ResponseType::OK);
  });
  dialog->present();
  return dialog;
}

void DeletionQuestion::close(std::unique_ptr<Gtk::MessageDialog>& dialog) {
  if (dialog) dialog->hide();
  releaseLater(dialog);
}

}  // namespace kvn
