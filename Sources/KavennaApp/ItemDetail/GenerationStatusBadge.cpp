/*
 * Maps a capture's status and optional failure reason to wording, symbol and tone, and turns the
 * result into a widget. The first step, of(), is plain data with its strings already looked up;
 * makeWidget() reads those fields without changing them, so one badge can produce several widgets.
 * The tone decides just one CSS class on the outer box, and the label inside takes its colour from
 * there.
 */
#include "KavennaApp/ItemDetail/GenerationStatusBadge.hpp"

#include <gtkmm/label.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/DetailPaneStyle.hpp"
#include "KavennaApp/ItemDetail/GenerationSymbols.hpp"
#include "KavennaApp/Library/FailureReasonText.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

GenerationStatusBadge GenerationStatusBadge::of(const CaptureStatus& status,
                                                const std::optional<FailureReason>& reason) {
  // The three known statuses are tested in turn; a value equal to none of them reaches the last
  // return and shows as unknown.
  if (status == CaptureStatus::succeeded) {
    return {.text = KVNLocalization::text("成功"),
            .iconName = GenerationSymbols::succeeded,
            .tone = Tone::success};
  }
  if (status == CaptureStatus::pending) {
    return {.text = KVNLocalization::text("撮影待ち"),
            .iconName = GenerationSymbols::pending,
            .tone = Tone::orange};
  }
  if (status == CaptureStatus::failed) {
    // With no reason recorded, title and advice both fall back to general wording, so a failed
    // badge carries a tooltip either way.
    const std::string title = reason ? FailureReasonText::userFacingTitle(*reason)
                                     : KVNLocalization::text("原因不明");
    const std::string advice =
        reason ? FailureReasonText::recoveryMessage(*reason)
               : KVNLocalization::text(
                     "取り込みに失敗しました。表示を確認して再取り込みしてください。");
    return {.text = KVNLocalization::text("失敗: %@", {title}),
            .iconName = GenerationSymbols::failed,
            .tone = Tone::red,
            .tooltip = advice};
  }
  return {.text = KVNLocalization::text("不明な状態"),
          .iconName = GenerationSymbols::unknownStatus,
          .tone = Tone::secondary};
}

Gtk::Box& GenerationStatusBadge::makeWidget() const {
  DetailPaneStyle::install();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  box->add_css_class(DetailPaneStyle::captionClass);
  // There is no default case, so a tone added to the enum needs its own case here to get a colour.
  switch (tone) {
    case Tone::success:
      box->add_css_class(AppTheme::successTextClass);
      break;
    case Tone::orange:
      box->add_css_class(DetailPaneStyle::orangeClass);
      break;
    case Tone::red:
      box->add_css_class(DetailPaneStyle::redClass);
      break;
    case Tone::secondary:
      box->add_css_class(AppTheme::secondaryTextClass);
      break;
  }
  box->append(makeDecorativeSymbol(iconName));
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  box->append(*label);
  if (tooltip) box->set_tooltip_text(*tooltip);
  return *box;
}

}  // namespace kvn
