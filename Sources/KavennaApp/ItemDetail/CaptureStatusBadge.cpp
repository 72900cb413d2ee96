/*
 * Draws one capture state as an icon, a text, a colour class and a tooltip, and switches between
 * states in place. The constructor adds the icon and the label once; each call of show() then
 * clears the previous colour and sets all four parts again, so the same badge can be shown any
 * number of times in any order.
 */
#include "KavennaApp/ItemDetail/CaptureStatusBadge.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/FailureReasonText.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The style classes of the badge's colours; the last one set wins.
constexpr const char* failedClass = "error";
constexpr const char* pendingClass = AppTheme::warningTextClass;

}  // namespace

CaptureStatusBadge::CaptureStatusBadge() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 4) {
  add_css_class("caption");
  append(symbol_);
  append(text_);
  text_.set_xalign(0);
}

std::string CaptureStatusBadge::tooltip() const { return queriedTooltip(*this); }

void CaptureStatusBadge::show(const CaptureStatus& status,
                              const std::optional<FailureReason>& reason) {
  // Style classes add up on a widget, so the colour of the state shown before has to go first. A
  // class used by a new state belongs in this list too, or it would stay on after the state
  // changes.
  for (const char* style : {AppTheme::successTextClass, AppTheme::secondaryTextClass, failedClass,
                            pendingClass}) {
    remove_css_class(style);
  }
  std::string tooltip;
  switch (status.caseValue()) {
    case CaptureStatus::Case::succeeded:
      symbol_.set_from_icon_name("emblem-ok-symbolic");
      text_.set_text(text("成功"));
      add_css_class(AppTheme::successTextClass);
      break;
    case CaptureStatus::Case::pending:
      symbol_.set_from_icon_name("alarm-symbolic");
      text_.set_text(text("撮影待ち"));
      add_css_class(pendingClass);
      break;
    case CaptureStatus::Case::failed: {
      symbol_.set_from_icon_name("dialog-error-symbolic");
      // A failure without a reason reads like one of an unknown reason.
      const FailureReason shownReason = reason.value_or(FailureReason(std::string_view{}));
      text_.set_text(text("失敗: %@", {FailureReasonText::userFacingTitle(shownReason)}));
      tooltip = FailureReasonText::recoveryMessage(shownReason);
      add_css_class(failedClass);
      break;
    }
    case CaptureStatus::Case::unknown:
      symbol_.set_from_icon_name("dialog-question-symbolic");
      text_.set_text(text("不明な状態"));
      add_css_class(AppTheme::secondaryTextClass);
      break;
  }
  // Runs for every state, with an empty text unless the capture failed, so that the advice of an
  // earlier failure does not outlive it.
  setQueriedTooltip(*this, tooltip);
}

}  // namespace kvn
