/*
 * Builds the controls for hiding page elements and keeps them in step with the browse model.
 * Control runs in a loop: a click or Escape calls the model, the model's property signal calls
 * refresh, and refresh writes the model's state back into the widgets. The flag updating_ breaks
 * that loop for the width buttons, whose toggled signal also fires when code sets them. The active
 * width and the number of hidden elements are read from the model on each refresh and not stored
 * here.
 */
#include "KavennaApp/BrowseWindow/BrowseAdjustmentBar.hpp"

#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseWindow/BrowseWindowStyle.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// The order is shared with targets_: index 0 is PC, 1 the tablet, 2 the smartphone. The refresh
// method addresses the tablet button as targets_[1], so a new order here needs a change there.
constexpr std::array<ResponsiveWidth, 3> targetWidths{ResponsiveWidth::pc, ResponsiveWidth::tablet,
                                                      ResponsiveWidth::sp};

std::string widthTitle(ResponsiveWidth width) {
  if (width == ResponsiveWidth::pc) return "PC";
  return KVNLocalization::text(width == ResponsiveWidth::tablet ? "タブレット" : "スマホ");
}

// A label with a symbol before it, in callout size.
Gtk::Box& symbolLabel(const char* iconName, const std::string& text, const char* textClass) {
  // The class goes on the label and on the box around it, so that inherited properties such as the
  // text colour reach the symbol too.
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->add_css_class(textClass);
  Gtk::Box& box = makeSymbolAndTitle(iconName, *label);
  box.add_css_class(textClass);
  return box;
}

void makeTitledButton(Gtk::Button& button, const char* iconName, const char* title,
                      const char* tooltip) {
  button.set_child(
      makeSymbolAndTitle(iconName, *Gtk::make_managed<Gtk::Label>(KVNLocalization::text(title))));
  button.set_tooltip_text(KVNLocalization::text(tooltip));
}

// With an icon alone there is no visible text to name the button, so the title is given to
// assistive technology instead.
void makeCompactButton(Gtk::Button& button, const char* iconName, const char* title,
                       const char* tooltip) {
  button.set_icon_name(iconName);
  button.set_tooltip_text(KVNLocalization::text(tooltip));
  setAccessibleLabel(button, KVNLocalization::text(title));
}

}  // namespace

BrowseAdjustmentBar::BrowseAdjustmentBar(BrowseModel& model)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0),
      model_(model),
      status_(Gtk::Orientation::HORIZONTAL, 0),
      target_(Gtk::Orientation::HORIZONTAL, 0),
      targetChoice_(Gtk::Orientation::HORIZONTAL, 6),
      targetButtons_(Gtk::Orientation::HORIZONTAL, 0),
      action_(Gtk::Orientation::HORIZONTAL, 0),
      layout_(/*wideSpacing=*/10, /*rowSpacing=*/8, /*rowGap=*/7) {
  BrowseWindowStyle::install();
  add_css_class(BrowseWindowStyle::adjustmentBarClass);
  layout_.set_margin_start(12);
  layout_.set_margin_end(12);
  layout_.set_margin_top(7);
  layout_.set_margin_bottom(7);
  layout_.set_hexpand(true);
  append(layout_);

  status_.append(symbolLabel("emblem-system-symbolic", KVNLocalization::text("調整モード"),
                             BrowseWindowStyle::adjustmentStatusClass));
  status_.set_tooltip_text(KVNLocalization::text(
      "隠した場所の枠は保存時の位置を目安に表示します。固定・追従・再配置された要素ではずれることがあります"));
  for (Gtk::Separator* separator : {&firstSeparator_, &secondSeparator_}) {
    // Only the height is requested; -1 leaves the width to the theme.
    separator->set_size_request(-1, 20);
  }

  // The target width: "対象: PC" with the PC pane alone, else a choice of the shown widths.
  pcOnlyTarget_.set_text(KVNLocalization::text("対象: PC"));
  pcOnlyTarget_.add_css_class(BrowseWindowStyle::adjustmentSecondaryClass);
  auto* targetCaption = Gtk::make_managed<Gtk::Label>(KVNLocalization::text("対象"));
  targetCaption->add_css_class(BrowseWindowStyle::adjustmentCaptionClass);
  targetChoice_.append(*targetCaption);
  targetButtons_.add_css_class("linked");
  setAccessibleLabel(targetButtons_, KVNLocalization::text("対象幅"));
  for (std::size_t index = 0; index < targetWidths.size(); ++index) {
    Gtk::ToggleButton& button = targets_[index];
    button.set_label(widthTitle(targetWidths[index]));
    button.set_hexpand(true);
    // Grouping with the first button makes the three exclusive, as radio buttons are. The first
    // one is skipped because it is the button the others join.
    if (index > 0) button.set_group(targets_[0]);
    button.signal_toggled().connect([this, index] {
      // One switch fires toggled twice, for the button going off and for the one coming on. Going
      // from PC to tablet, the PC button returns here as inactive and just the tablet one starts
      // an adjustment.
      if (updating_ || !targets_[index].get_active()) return;
      model_.beginAdjustment(targetWidths[index]);
      // Reads the width back from the model, so the buttons show what the model holds even if it
      // kept the old width.
      refresh();
    });
    targetButtons_.append(button);
  }
  targetButtons_.set_size_request(210, -1);
  targetChoice_.append(targetButtons_);
  target_.append(pcOnlyTarget_);
  target_.append(targetChoice_);

  action_.append(symbolLabel("edit-clear-symbolic", KVNLocalization::text("要素をクリックして隠す"),
                             BrowseWindowStyle::adjustmentSecondaryClass));
  action_.set_tooltip_text(KVNLocalization::text(
      "YouTubeやiframeは内部を操作せず、埋め込み枠全体を1要素として隠します"));

  makeTitledButton(undo_, "edit-undo-symbolic", "1つ戻す",
                   "この画面で最後に調整した要素を元へ戻します");
  makeCompactButton(compactUndo_, "edit-undo-symbolic", "1つ戻す",
                    "この画面で最後に調整した要素を元へ戻します");
  makeTitledButton(reset_, "view-refresh-symbolic", "すべて戻す",
                   "この画面の調整をすべて元へ戻します");
  makeCompactButton(compactReset_, "view-refresh-symbolic", "すべて戻す",
                    "この画面の調整をすべて元へ戻します");
  // Each command has two buttons because a widget can have only one parent and the wide and
  // stacked forms show it differently. Both call the same model method, and refresh enables them
  // together.
  for (Gtk::Button* button : {&undo_, &compactUndo_}) {
    button->signal_clicked().connect([this] { model_.undoLastAdjustment(); });
  }
  for (Gtk::Button* button : {&reset_, &compactReset_}) {
    button->signal_clicked().connect([this] { model_.resetAdjustmentsInActivePane(); });
  }
  makeTitledButton(done_, "object-select-symbolic", "調整を完了",
                   "調整操作を終了します。隠した状態は取り込みまで残ります");
  done_.add_css_class("suggested-action");
  done_.signal_clicked().connect([this] { model_.endAdjustment(); });

  // Escape ends adjustment mode wherever the focus is in the window, a page included.
  auto shortcuts = Gtk::ShortcutController::create();
  shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
  shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  shortcuts->add_shortcut(Gtk::Shortcut::create(
      Gtk::KeyvalTrigger::create(GDK_KEY_Escape, Gdk::ModifierType(0)),
      Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
        // The controller stays in place when the bar is hidden, so both conditions are checked on
        // every press. Returning false lets Escape travel on to the page or another handler;
        // returning true consumes it.
        if (!get_mapped() || !model_.state().activeAdjustmentWidth) return false;
        model_.endAdjustment();
        return true;
      })));
  add_controller(shortcuts);

  layout_.append(status_, 0);
  layout_.appendWideOnly(firstSeparator_);
  layout_.append(target_, 1);
  layout_.append(action_, 2);
  layout_.appendWideOnly(secondSeparator_);
  layout_.appendWideOnly(undo_);
  layout_.appendWideOnly(reset_);
  layout_.appendStackedOnly(compactUndo_, 2);
  layout_.appendStackedOnly(compactReset_, 2);
  layout_.append(done_, 2);

  // The signal's argument is dropped, since refresh reads the whole state anyway. Connecting a
  // member function, not a lambda, lets sigc++ disconnect it when the bar is destroyed.
  model_.signalPropertyChanged().connect(
      sigc::hide(sigc::mem_fun(*this, &BrowseAdjustmentBar::refresh)));
  // The signal reports changes only, so the first state has to be fetched by hand.
  refresh();
}

// Copies the model's state into the widgets. It runs on every property change and after a width
// click, so it must not call back into the model's setters.
void BrowseAdjustmentBar::refresh() {
  const BrowseModelState& state = model_.state();
  updating_ = true;
  pcOnlyTarget_.set_visible(!state.responsivePanesLoaded);
  targetChoice_.set_visible(state.responsivePanesLoaded);
  // The tablet pane can be missing while the responsive panes are loaded; the choice is then PC
  // and smartphone.
  targets_[1].set_visible(state.tabletPaneLoaded);
  // Outside adjustment mode there is no active width, and PC is preselected.
  const ResponsiveWidth active = state.activeAdjustmentWidth.value_or(ResponsiveWidth::pc);
  for (std::size_t index = 0; index < targetWidths.size(); ++index) {
    // Only the matching button is set; its group releases the previous one. With the smartphone
    // width active, index 2 is switched on, and the toggled signals this causes are ignored
    // because updating_ is true.
    if (targetWidths[index] == active) targets_[index].set_active(true);
  }
  updating_ = false;
  const bool anyHidden = model_.activeAdjustmentCount() > 0;
  for (Gtk::Button* button : {&undo_, &compactUndo_, &reset_, &compactReset_}) {
    button->set_sensitive(anyHidden);
  }
}

}  // namespace kvn
