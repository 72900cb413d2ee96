/*
 * Builds the wording of three deletion questions as plain values and turns such a value into a
 * modal dialog. A factory fills in the localized texts, present() makes the dialog and hands it to
 * the caller, and close() takes it back once it is answered. The dialog keeps its own copies of
 * the texts and the callback, so the question itself may be a temporary.
 */
#include "KavennaApp/ItemDetail/DeletionQuestion.hpp"

#include <gtkmm/button.h>

#include "KVNCore/Text/CharacterPrefix.hpp"
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"

namespace kvn {

namespace {

std::string capturedAtText(Date capturedAt) {
  return UserFacingDateFormat::dateTimeFormatter().string(capturedAt);
}

}  // namespace

std::string DeletionQuestion::secondaryText() const {
  return details.empty() ? message : message + "\n\n" + details;
}

// The missing path is tested first, so a generation without one is described as a mere failure
// record, even if it is marked as losing search content. The details follow the same test and
// mention a permanent loss of files only when there is a path.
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
  const std::string when = capturedAtText(pending.capturedAt);
  return {.title = KVNLocalization::text("この世代を削除しますか？"),
          .message = std::move(message),
          .details = pending.path
                         ? KVNLocalization::text(
                               "%@ に撮影した世代です。その画像と動画はゴミ箱に入らず、完全に削除されます（元に戻せません）。",
                               {when})
                         : KVNLocalization::text("%@ の撮影失敗の記録です。", {when}),
          .confirmLabel = KVNLocalization::text("この世代だけを削除")};
}

DeletionQuestion DeletionQuestion::forItem(const std::string& itemTitle,
                                           std::int64_t generationCount) {
  // A title of any length must not make the question unreadable.
  auto [title, cut] = CharacterPrefix::of(itemTitle, quotedTitleMaximumCharacters);
  // A title of 75 characters becomes its first 60 plus the ellipsis; one of exactly 60 stays as it
  // is.
  if (cut) title += "…";
  return {.title = KVNLocalization::text("アイテム全体を削除しますか？"),
          .message = KVNLocalization::text(
              "「%@」と撮影世代 %lld 件、すべての画像・メタ情報を削除します。選択中の世代だけを削除する操作ではありません。",
              {title, generationCount}),
          .details = KVNLocalization::text(
              "アイテムのフォルダはゴミ箱へ移動します。ゴミ箱を使えないときは、完全に削除する前にもう一度確認します。"),
          .confirmLabel =
              KVNLocalization::text("%lld 世代を含むアイテム全体を削除", {generationCount})};
}

DeletionQuestion DeletionQuestion::forVideo(const std::string& widthLabel, Date capturedAt) {
  return {.title = KVNLocalization::text("動画を削除しますか？"),
          .message = KVNLocalization::text("%@ のスクロール動画を削除します。", {widthLabel}),
          .details = KVNLocalization::text(
              "%@ に撮影した世代の動画です。動画ファイルはゴミ箱に入らず、完全に削除されます（元に戻せません）。",
              {capturedAtText(capturedAt)}),
          .confirmLabel = KVNLocalization::text("削除"),
          .warns = true};
}

std::unique_ptr<Gtk::MessageDialog> DeletionQuestion::present(
    Gtk::Window* parent, std::function<void(bool)> answered) const {
  const Gtk::MessageType type = warns ? Gtk::MessageType::WARNING : Gtk::MessageType::QUESTION;
  // The false turns markup off, so characters such as & and < in the title are shown literally. No
  // stock buttons are asked for, as both are added below with localized labels.
  auto dialog =
      std::make_unique<Gtk::MessageDialog>(title, false, type, Gtk::ButtonsType::NONE, true);
  if (parent) dialog->set_transient_for(*parent);
  // Closing the window only hides it; the object stays alive because the returned pointer owns it.
  dialog->set_hide_on_close(true);
  dialog->set_secondary_text(secondaryText());
  keepMessageDialogLinesReadable(*dialog);
  dialog->add_button(KVNLocalization::text("キャンセル"), Gtk::ResponseType::CANCEL);
  Gtk::Button* confirm = dialog->add_button(confirmLabel, Gtk::ResponseType::OK);
  confirm->add_css_class("destructive-action");
  dialog->set_default_response(Gtk::ResponseType::CANCEL);
  // Only the confirming button yields OK. Cancel, Escape and closing the window arrive as other
  // response codes and count as a refusal.
  dialog->signal_response().connect([answered = std::move(answered)](int response) {
    answered(response == Gtk::ResponseType::OK);
  });
  dialog->present();
  return dialog;
}

void DeletionQuestion::close(std::unique_ptr<Gtk::MessageDialog>& dialog) {
  // Hiding comes first so that the question leaves the screen at once, while its destruction
  // waits.
  if (dialog) dialog->hide();
  releaseLater(dialog);
}

}  // namespace kvn
