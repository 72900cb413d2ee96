/*
 * Builds the controls once in the constructor and from then on drives them from the model. A press
 * calls the model or one of the owner's actions; the model's change signal runs refresh, which
 * rewrites sensitivity, visibility and texts from the current state. Setting a toggle in code
 * emits the same signal as a click, so refresh raises updating_ around those calls and the toggle
 * handlers ignore what arrives meanwhile.
 */
#include "KavennaApp/BrowseWindow/BrowseWorkflowBar.hpp"

#include <utility>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseWindow/BrowseWindowStyle.hpp"
#include "KavennaApp/Widgets/ReadableDisabledProminentButton.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

using Mode = AppSettings::CaptureWidthMode;
// Read by the same index as modeTitles and widthModes_: index 1 is Mode::pcSp, its title "PC・スマホ"
// and the second button. A mode added or moved here needs the same change in both.
constexpr std::array<Mode, 3> modes{Mode::pc, Mode::pcSp, Mode::all};
constexpr std::array<const char*, 3> modeTitles{"PCのみ", "PC・スマホ", "3幅"};

// For titles that stay fixed: the managed label belongs to the button's content and no pointer to
// it is kept. A title that refresh rewrites needs a member label instead, as captureLabel_ is.
void setSymbolAndTitle(Gtk::Button& button, const char* iconName, const std::string& title) {
  auto* label = Gtk::make_managed<Gtk::Label>(title);
  button.set_child(makeSymbolAndTitle(iconName, *label));
}

}  // namespace

BrowseWorkflowBar::BrowseWorkflowBar(BrowseModel& model, Gtk::Widget& appearancePicker,
                                     Actions actions)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0),
      model_(model),
      actions_(std::move(actions)),
      widthMode_(Gtk::Orientation::HORIZONTAL, 6),
      widthModeButtons_(Gtk::Orientation::HORIZONTAL, 0),
      statusPlace_(Gtk::Orientation::HORIZONTAL, 0),
      status_(Gtk::Orientation::HORIZONTAL, 6),
      layout_(/*wideSpacing=*/10, /*rowSpacing=*/8, /*rowGap=*/8) {
  BrowseWindowStyle::install();
  add_css_class(BrowseWindowStyle::workflowBarClass);
  layout_.set_margin_start(12);
  layout_.set_margin_end(12);
  layout_.set_margin_top(8);
  layout_.set_margin_bottom(8);
  layout_.set_hexpand(true);
  append(layout_);

  scrollSync_.set_label(KVNLocalization::text("スクロール同期"));
  scrollSync_.set_tooltip_text(
      KVNLocalization::text("いずれかの面をスクロールすると、他の面も同じ割合の位置へ追従します"));
  scrollSync_.signal_toggled().connect([this] {
    // Without the check, the set_active in refresh would be sent back to the model as if the user
    // had clicked.
    if (!updating_) model_.setScrollSyncEnabled(scrollSync_.get_active());
  });
  // Both pages take the switch's size, so the controls after it stay where they are when it
  // leaves.
  scrollSyncPlace_.set_hhomogeneous(true);
  scrollSyncPlace_.set_vhomogeneous(true);
  scrollSyncPlace_.add(scrollSync_);
  scrollSyncPlace_.add(scrollSyncAbsent_);

  auto* widthTitle = Gtk::make_managed<Gtk::Label>(KVNLocalization::text("表示する幅"));
  widthMode_.append(*widthTitle);
  widthModeButtons_.add_css_class("linked");
  for (std::size_t index = 0; index < modes.size(); ++index) {
    Gtk::ToggleButton& button = widthModes_[index];
    button.set_label(KVNLocalization::text(modeTitles[index]));
    // One group makes the buttons exclusive: activating one switches the active one off, so a
    // single choice emits toggled on two buttons.
    if (index > 0) button.set_group(widthModes_[0]);
    button.signal_toggled().connect([this, index] {
      // Only the button that became active acts; the one the group has just switched off comes
      // here too and would otherwise select the mode being left.
      if (updating_ || !widthModes_[index].get_active()) return;
      model_.setPaneConfiguration(modes[index]);
      // The model may keep its mode (a refusal); the buttons show what it has.
      refresh();
    });
    widthModeButtons_.append(button);
  }
  widthMode_.append(widthModeButtons_);
  widthMode_.set_tooltip_text(KVNLocalization::text(
      "このウインドウで表示・取り込みする幅を切り替えます（設定は変わりません）"));
  setAccessibleLabel(widthModeButtons_, KVNLocalization::text("表示する幅"));

  for (Gtk::Separator* separator : {&firstSeparator_, &secondSeparator_}) {
    separator->set_size_request(-1, 20);
  }

  auto* adjustTitle = Gtk::make_managed<Gtk::Label>(KVNLocalization::text("ページを調整"));
  adjust_.set_child(makeSymbolAndTitle("emblem-system-symbolic", *adjustTitle));
  adjust_.set_tooltip_text(KVNLocalization::text(
      "対象幅を選び、履歴に残したくない要素をレイアウトを保ったまま隠します"));
  adjust_.signal_clicked().connect([this] {
    // The button's sensitivity dates from the last refresh, so the condition is asked again at the
    // press. An empty action is skipped, since calling an empty std::function throws.
    if (actions_.beginPageAdjustment && canBeginPageAdjustment(model_)) {
      actions_.beginPageAdjustment();
    }
  });

  // Icon and label are members here because refresh swaps both when a scroll starts or stops.
  auto* scrollToBottomContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  scrollToBottomContent->append(scrollToBottomIcon_);
  scrollToBottomContent->append(scrollToBottomLabel_);
  scrollToBottom_.set_child(*scrollToBottomContent);
  scrollToBottom_.set_tooltip_text(KVNLocalization::text(
      "各面を少しずつ下へスクロールして、遅れて出る画像や項目を先に表示します。自動では取り込みません。"));
  scrollToBottom_.signal_clicked().connect([this] {
    // The state at the moment of the press decides between stopping and starting, by the same flag
    // that refresh uses for the label.
    if (model_.state().isScrollingToBottom) {
      model_.stopScrollToBottom();
    } else {
      model_.scrollActivePanesToBottom();
    }
  });

  setSymbolAndTitle(infiniteScroll_, "view-continuous-symbolic",
                    KVNLocalization::text("無限スクロールとして停止"));
  infiniteScroll_.add_css_class(BrowseWindowStyle::infiniteScrollButtonClass);
  infiniteScroll_.set_tooltip_text(KVNLocalization::text(
      "下へ進んでもページが伸び続けています。スクロールをここで止め、設定の高さ上限までの取り込みを試します。伸び続けるサイトでは撮影に失敗することがあります。"));
  infiniteScroll_.signal_clicked().connect([this] {
    // After the run has ended on its own, the press does nothing.
    if (model_.state().isScrollingToBottom) model_.stopScrollToBottomAsInfiniteScroll();
  });

  capture_.set_child(makeSymbolAndTitle("camera-photo-symbolic", captureLabel_));
  ReadableDisabledProminentButton::apply(capture_);
  capture_.set_tooltip_text(KVNLocalization::text(
      "各面の現在の表示状態（開いたメニュー等も）をそのまま撮ります。スマホ/タブレットを表示している場合は同じ世代のバリアントに保存します。"));
  capture_.signal_clicked().connect([this] {
    if (actions_.requestCapture && model_.canCapture()) actions_.requestCapture();
  });

  statusSymbol_.add_css_class(BrowseWindowStyle::statusSymbolClass);
  showStatusKind(BrowseMessageKind::success);
  statusText_.add_css_class(BrowseWindowStyle::statusTextClass);
  statusText_.set_xalign(0);
  // Ellipsizing lets the label become narrower than its text, so a long message does not widen the
  // bar.
  statusText_.set_ellipsize(Pango::EllipsizeMode::END);
  statusText_.set_single_line_mode(true);
  statusText_.set_hexpand(true);
  status_.append(statusSymbol_);
  status_.append(statusText_);
  status_.set_hexpand(true);
  // The minimum is set on the place and not on status_: refresh hides status_ when no message is
  // queued, and a hidden widget takes no room. The 160 pixels stay reserved either way.
  statusPlace_.set_size_request(statusMinimumWidth, -1);
  statusPlace_.append(status_);

  // The number is the row a control takes when the bar is split in two: what is shown goes on row
  // 0, the commands and the status on row 1.
  layout_.append(scrollSyncPlace_, 0);
  layout_.append(widthMode_, 0);
  layout_.appendWideOnly(firstSeparator_);
  layout_.append(appearancePicker, 0);
  layout_.appendWideOnly(secondSeparator_);
  for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{
           &adjust_, &scrollToBottom_, &infiniteScroll_, &capture_}) {
    layout_.append(*control, 1);
  }
  layout_.appendFilling(statusPlace_, 1);

  // hide drops the signal's argument, so a change of whichever property runs the full refresh.
  // Because the bar is a widget, a mem_fun connection ends with it; the model outlives the bar and
  // would go on calling a plain lambda that captured this.
  model_.signalPropertyChanged().connect(
      sigc::hide(sigc::mem_fun(*this, &BrowseWorkflowBar::refresh)));
  // The first run fills in what the constructor left open, such as the capture title and the
  // scroll button's icon and label.
  refresh();
}

// Used both for the button's sensitivity and at the press, so the two follow one rule.
bool BrowseWorkflowBar::canBeginPageAdjustment(BrowseModel& model) {
  const BrowseModelState& state = model.state();
  return !state.isBusy && !state.isLoading && !state.isSettlingAfterLoad &&
         model.paneStatus(model.webPC()) == BrowsePaneStatus::ready;
}

void BrowseWorkflowBar::showStatusKind(BrowseMessageKind kind) {
  // A success keeps the check mark; a warning or an error gets the warning symbol in its colour;
  // work still under way has neither, since it has not come out either way yet.
  const bool success = kind == BrowseMessageKind::success;
  statusSymbol_.set_from_icon_name(success ? "emblem-ok-symbolic" : "dialog-warning-symbolic");
  // For progress the icon just set is the warning one; hiding the symbol keeps it from being seen.
  statusSymbol_.set_visible(kind != BrowseMessageKind::progress);
  for (const BrowseMessageKind each : {BrowseMessageKind::success, BrowseMessageKind::warning,
                                       BrowseMessageKind::error, BrowseMessageKind::progress}) {
    // Style classes add up, so each kind's class goes before the new one comes; otherwise a change
    // from warning to error would leave both on the symbol. A new kind must join this list.
    statusSymbol_.remove_css_class(BrowseWindowStyle::statusKindClass(each));
  }
  statusSymbol_.add_css_class(BrowseWindowStyle::statusKindClass(kind));
}

void BrowseWorkflowBar::refresh() {
  const BrowseModelState& state = model_.state();
  // toggled is emitted inside set_active, so the flag has to stay up until the last toggle below
  // is set.
  updating_ = true;
  if (state.responsivePanesLoaded) {
    scrollSyncPlace_.set_visible_child(scrollSync_);
  } else {
    scrollSyncPlace_.set_visible_child(scrollSyncAbsent_);
  }
  scrollSync_.set_active(state.scrollSyncEnabled);
  const Mode current = model_.paneConfiguration();
  for (std::size_t index = 0; index < modes.size(); ++index) {
    // Activating the match is enough, as the group releases the others. After a refused change
    // from pc to all, this puts the pc button back.
    if (modes[index] == current) widthModes_[index].set_active(true);
  }
  // Set on the box, this reaches all the mode buttons at once.
  widthModeButtons_.set_sensitive(!state.isBusy && !state.isLoading &&
                                  !state.activeAdjustmentWidth);
  updating_ = false;

  adjust_.set_sensitive(canBeginPageAdjustment(model_));

  const bool scrolling = state.isScrollingToBottom;
  scrollToBottomLabel_.set_text(KVNLocalization::text(scrolling ? "停止" : "下まで読み込む"));
  scrollToBottomIcon_.set_from_icon_name(scrolling ? "media-playback-stop-symbolic"
                                                   : "go-bottom-symbolic");
  // A running scroll can always be stopped, also while a page loads.
  const bool loadingOrSettling = state.isLoading || state.isSettlingAfterLoad;
  // While a page loads, the button is off if no scroll runs and on if one does; isBusy turns it
  // off in both cases.
  scrollToBottom_.set_sensitive(!state.isBusy && (!loadingOrSettling || scrolling));
  infiniteScroll_.set_visible(scrolling && state.likelyInfiniteScroll);

  captureLabel_.set_text(model_.captureButtonTitle());
  capture_.set_sensitive(model_.canCapture());

  status_.set_visible(state.queuedMessage.has_value());
  statusText_.set_text(state.queuedMessage.value_or(""));
  // A message cut short by the width is read whole in the tooltip. Every change of the model
  // comes here, scrolling included: the text is handed over only when the tooltip is asked for.
  setQueriedTooltip(status_, state.queuedMessage.value_or(""));
  showStatusKind(state.queuedMessageKind);
}

}  // namespace kvn
