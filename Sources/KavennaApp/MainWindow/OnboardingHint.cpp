/*
 * Shows a line of help with a close button, and keeps its dismissal in the settings. The
 * constructor reads the stored value once to decide whether the hint starts visible; pressing the
 * button stores true and hides it.
 */
#include "KavennaApp/MainWindow/OnboardingHint.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowParts.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn {

namespace {

constexpr int spacing = 8;
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;

}  // namespace

OnboardingHint::OnboardingHint(UserDefaults& defaults)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, spacing),
      defaults_(defaults),
      text_(KVNLocalization::text(
          "はじめに: 「確認して取り込み」でページを開いて撮影します。サイト内のページを先に並べたい場合は"
          "「ページを一括登録」を使います。")),
      close_(KVNLocalization::text("閉じる")) {
  add_css_class(MainWindowStyle::hintClass);
  set_margin(0);

  Gtk::Image& bulb = MainWindowSymbols::decorative(MainWindowSymbols::hint);
  bulb.add_css_class(MainWindowStyle::accentSymbolClass);
  bulb.set_margin_start(horizontalPadding);
  append(bulb);

  MainWindowParts::styleCalloutText(text_, verticalPadding);
  append(text_);

  MainWindowParts::styleCloseButton(close_, Gtk::Align::CENTER, horizontalPadding);
  close_.set_tooltip_text(KVNLocalization::text("このヒントを閉じます（次回から表示されません）"));
  // Storing the value makes the dismissal last, but nothing here watches the setting, so the hint
  // also has to be hidden directly.
  close_.signal_clicked().connect([this] {
    defaults_.setBoolean(AppSettings::onboardingHintDismissedKey, true);
    set_visible(false);
  });
  append(close_);

  set_visible(!isDismissed(defaults_));
}

// Only a missing value falls back to the default; a stored false counts as not dismissed.
bool OnboardingHint::isDismissed(const UserDefaults& defaults) {
  return defaults.boolean(AppSettings::onboardingHintDismissedKey)
      .value_or(AppSettings::defaultOnboardingHintDismissed);
}

}  // namespace kvn
