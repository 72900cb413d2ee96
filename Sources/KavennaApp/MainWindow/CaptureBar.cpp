/*
 * Lays out two buttons in a row and connects each to a callback supplied by the owner. The capture
 * button calls its callback directly, while the bulk button first asks the view model whether the
 * library may be written. Either callback may be empty, which makes that click do nothing further.
 */
#include "KavennaApp/MainWindow/CaptureBar.hpp"

#include <utility>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"

namespace kvn {

namespace {

constexpr int spacing = 8;
constexpr int padding = 12;

}  // namespace

CaptureBar::CaptureBar(LibraryViewModel& viewModel, std::function<void()> openCaptureWindow,
                       std::function<void()> presentSiteRegistration)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, spacing),
      viewModel_(viewModel),
      openCaptureWindow_(std::move(openCaptureWindow)),
      presentSiteRegistration_(std::move(presentSiteRegistration)),
      confirmAndCapture_(KVNLocalization::text("確認して取り込み")),
      bulkRegistration_(KVNLocalization::text("ページを一括登録")) {
  add_css_class(MainWindowStyle::toolbarClass);
  set_margin(0);
  // Both buttons get the vertical padding, but only the outer sides get the horizontal one below;
  // the gap between them comes from the box's spacing.
  for (Gtk::Button* button : {&confirmAndCapture_, &bulkRegistration_}) {
    button->set_margin_top(padding);
    button->set_margin_bottom(padding);
  }
  confirmAndCapture_.set_margin_start(padding);
  bulkRegistration_.set_margin_end(padding);

  // A height of -1 leaves the height to the button's natural size.
  confirmAndCapture_.set_size_request(confirmAndCaptureMinWidth, -1);
  confirmAndCapture_.add_css_class("suggested-action");
  // Lets the button act as the default while it has the focus; it does not by itself make it the
  // window's default widget.
  confirmAndCapture_.set_receives_default(true);
  confirmAndCapture_.set_tooltip_text(KVNLocalization::text(
      "アプリ内ブラウザで目的ページを開いて確認し、「このページを取り込む」で撮影します（スマホ/タブレット/PC "
      "の幅切替つき）。Firefox や Chrome などの Chromium 系ブラウザから URL をメインウインドウへドロップ"
      "できます。"));
  confirmAndCapture_.signal_clicked().connect([this] {
    if (openCaptureWindow_) openCaptureWindow_();
  });

  bulkRegistration_.set_size_request(bulkRegistrationMinWidth, -1);
  bulkRegistration_.set_tooltip_text(
      KVNLocalization::text("ドメインの sitemap.xml や URL リストからページを撮影待ちに追加します"));
  // The gate is asked on each click, so a change in the library's write state takes effect without
  // rebuilding the bar.
  bulkRegistration_.signal_clicked().connect([this] {
    // A refusal has already been reported by the view model in its notice banner.
    if (!viewModel_.ensureWritableForIngest()) return;
    if (presentSiteRegistration_) presentSiteRegistration_();
  });

  append(confirmAndCapture_);
  append(bulkRegistration_);
}

}  // namespace kvn
