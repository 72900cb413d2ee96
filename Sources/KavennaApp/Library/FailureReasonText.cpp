/*
 * Maps a failure reason to a title and to advice through two parallel switches over the same
 * cases. Both must be extended together when a case is added, so that title and advice keep
 * describing the same failure.
 */
#include "KavennaApp/Library/FailureReasonText.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::FailureReasonText {

std::string userFacingTitle(const FailureReason& reason) {
  switch (reason.caseValue()) {
    case FailureReason::Case::timeout:
      return KVNLocalization::text("読み込み時間超過");
    case FailureReason::Case::httpError:
      return KVNLocalization::text("ページ取得エラー");
    case FailureReason::Case::renderError:
      return KVNLocalization::text("画像作成エラー");
    // Leaves the switch for the generic title below, which also serves a value matching no label.
    case FailureReason::Case::unknown:
      break;
  }
  return KVNLocalization::text("原因不明");
}

std::string recoveryMessage(const FailureReason& reason) {
  switch (reason.caseValue()) {
    case FailureReason::Case::timeout:
      return KVNLocalization::text(
          "ページの読み込みが時間内に完了しませんでした。表示を確認して再取り込みしてください。");
    case FailureReason::Case::httpError:
      return KVNLocalization::text(
          "ページを正常に取得できませんでした。URLと表示状態を確認して再取り込みしてください。");
    case FailureReason::Case::renderError:
      return KVNLocalization::text(
          "表示内容から画像を作成できませんでした。ページを再読み込みして再取り込みしてください。");
    // Shares the generic advice after the switch in the same way.
    case FailureReason::Case::unknown:
      break;
  }
  return KVNLocalization::text("取り込みに失敗しました。表示を確認して再取り込みしてください。");
}

}  // namespace kvn::FailureReasonText
