/*
 * Presents one generation as a list row. The constructor builds and wires the widgets once, and
 * show() then refills them from a generation and its state, hiding the lines that do not apply.
 * Clicks and keys leave through the actions, mostly with the row's stored index, and the row
 * changes no generation itself: a new name or lock appears with the next show(). The name field is
 * opened by openRename() alone, while show() can only close it. shownText() reads back the text of
 * the visible lines.
 */
#include "KavennaApp/ItemDetail/GenerationRow.hpp"

#include <fmt/format.h>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/root.h>

#include <functional>

#include "KVNCore/Text/DisplayText.hpp"
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/GenerationSymbols.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/PointingHandCursor.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

namespace {

// The most lines a generation's name takes in its row, and the most of it given to the label:
// more than those lines hold, and little enough that measuring it stays cheap.
constexpr int nameLines = 3;
constexpr std::size_t shownNameBytes = 512;

constexpr int numberColumnWidth = 32;
constexpr int rowSpacing = 8;
constexpr int lineSpacing = 2;

void styleCaption(Gtk::Label& label, const char* sizeClass) {
  label.add_css_class(sizeClass);
  label.set_xalign(0);
}

// Sets one colour class and removes the other on each call, because the button is reused: a class
// left from the previous state would stay beside the new one.
void setIconButton(Gtk::Button& button, const char* iconName, bool accent) {
  // Setting the same symbol again would make the button's image load and measure it anew.
  if (button.get_icon_name() != iconName) button.set_icon_name(iconName);
  if (accent) {
    button.add_css_class(ItemDetailStyle::accentTextClass);
    button.remove_css_class(AppTheme::secondaryTextClass);
  } else {
    button.add_css_class(AppTheme::secondaryTextClass);
    button.remove_css_class(ItemDetailStyle::accentTextClass);
  }
}

}  // namespace

GenerationRow::GenerationRow(std::int64_t index, const Actions& actions)
    : index_(index),
      actions_(actions),
      content_(Gtk::Orientation::HORIZONTAL, rowSpacing),
      lines_(Gtk::Orientation::VERTICAL, lineSpacing),
      nameLine_(Gtk::Orientation::HORIZONTAL, 4),
      statusLine_(Gtk::Orientation::HORIZONTAL, 8),
      scheduledLine_(Gtk::Orientation::HORIZONTAL, 4),
      noteLine_(Gtk::Orientation::HORIZONTAL, 4),
      adjustedLine_(Gtk::Orientation::HORIZONTAL, 4),
      changedLine_(Gtk::Orientation::HORIZONTAL, 4),
      renameBox_(Gtk::Orientation::VERTICAL, 4),
      buttons_(Gtk::Orientation::HORIZONTAL, 0) {
  ItemDetailStyle::install();
  add_css_class(ItemDetailStyle::generationRowClass);
  content_.set_valign(Gtk::Align::START);
  set_child(content_);
  // The list activates only the row its own cursor is on, and a row reached by Tab or by the
  // window's focus moves is not that row: Return and Space on the focused row activate it here.
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) {
        const bool activates = keyval == GDK_KEY_Return || keyval == GDK_KEY_ISO_Enter ||
                               keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_space ||
                               keyval == GDK_KEY_KP_Space;
        const auto modifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                               Gdk::ModifierType::SUPER_MASK | Gdk::ModifierType::SHIFT_MASK;
        // A key with one of these four modifiers is left to other handlers. Caps Lock and Num Lock
        // are not in the mask, so they do not stop the row from being activated.
        if (!activates || (state & modifiers) != Gdk::ModifierType{}) return false;
        const Gtk::Root* root = get_root();
        // Key events bubble up from the focused child, so without this test a Return or Space
        // pressed on a button inside the row could activate the row as well.
        if (!root || root->get_focus() != this) return false;
        activate();
        return true;
      },
      false);
  add_controller(keys);

  // The stored index counts from zero and the shown number from one: index 0 reads "#1".
  number_.set_text(KVNLocalization::text("#%lld", {index + 1}));
  styleCaption(number_, ItemDetailStyle::captionClass);
  number_.add_css_class(ItemDetailStyle::tabularClass);
  number_.add_css_class(AppTheme::secondaryTextClass);
  // This is a minimum width: numbers that fit in it keep the lines aligned from row to row, and a
  // longer one widens its own column instead of being cut.
  number_.set_size_request(numberColumnWidth, -1);
  number_.set_valign(Gtk::Align::START);
  content_.append(number_);

  // The name line: the name as stored, never read as markup.
  nameLine_.add_css_class(ItemDetailStyle::captionClass);
  nameLine_.add_css_class(ItemDetailStyle::accentTextClass);
  nameLine_.append(makeDecorativeSymbol(GenerationSymbols::name));
  // A long name wraps within the row's width to a few lines, the rest cut: its natural width is
  // that of the floor, so the row's width decides its lines, and the toolkit lays out only the
  // lines it shows.
  wrapWithinWidth(name_);
  name_.set_lines(nameLines);
  name_.set_ellipsize(Pango::EllipsizeMode::END);
  name_.set_use_markup(false);
  name_.add_css_class("heading");
  nameLine_.append(name_);
  lines_.append(nameLine_);

  statusLine_.append(badge_);
  styleCaption(capturedAt_, ItemDetailStyle::captionClass);
  capturedAt_.add_css_class(AppTheme::secondaryTextClass);
  statusLine_.append(capturedAt_);
  lines_.append(statusLine_);

  // Of the lines made by addLine(), this is the one whose text depends on the generation, so its
  // label is kept. The next two carry fixed words and are only shown or hidden.
  scheduled_ = &addLine(scheduledLine_, GenerationSymbols::scheduled, ItemDetailStyle::caption2Class);
  addLine(noteLine_, GenerationSymbols::note, ItemDetailStyle::caption2Class)
      .set_text(KVNLocalization::text("メモあり"));
  addLine(adjustedLine_, GenerationSymbols::adjusted, ItemDetailStyle::caption2Class)
      .set_text(KVNLocalization::text("調整あり"));
  setQueriedTooltip(adjustedLine_, KVNLocalization::text("この世代には取り込み前の調整があります"));
  // The symbol is a member, unlike those addLine() makes, because show() hides it on its own when
  // the generation did not change.
  changedSymbol_.set_from_icon_name(GenerationSymbols::changed);
  changedLine_.add_css_class(ItemDetailStyle::caption2Class);
  changedLine_.append(changedSymbol_);
  changed_.set_xalign(0);
  changedLine_.append(changed_);
  lines_.append(changedLine_);

  styleCaption(path_, ItemDetailStyle::captionClass);
  path_.add_css_class(AppTheme::secondaryTextClass);
  path_.set_selectable(true);
  path_.set_wrap(true);
  // A path may hold no space to break at, so it may wrap between any two characters.
  path_.set_wrap_mode(Pango::WrapMode::CHAR);
  floorWrapMeasure(path_);
  // A selectable label would otherwise take a place in the Tab order of every row (and, when
  // merely not focusable, still claim Tab without taking the focus).
  path_.set_can_focus(false);
  lines_.append(path_);
  styleCaption(size_, ItemDetailStyle::caption2Class);
  size_.add_css_class(AppTheme::secondaryTextClass);
  lines_.append(size_);

  // The name field, open while this generation is being named.
  renameEntry_.set_placeholder_text(KVNLocalization::text("名前（例: リニューアル前）"));
  // Return in the field does the same as the save button below. The text goes out as typed, and an
  // empty one is passed on too, since the hint promises that it removes the name.
  renameEntry_.signal_activate().connect(
      [this] { actions_.saveRename(index_, renameEntry_.get_text()); });
  auto escape = Gtk::EventControllerKey::create();
  escape->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Escape) return false;
        actions_.cancelRename();
        // Taking Escape here keeps it from bubbling on to the widgets around the field.
        return true;
      },
      false);
  renameEntry_.add_controller(escape);
  renameBox_.append(renameEntry_);
  renameHint_.set_text(KVNLocalization::text(
      "空にして保存すると名前を外します。名前は表示用で、検索や自動処理には影響しません。"));
  styleCaption(renameHint_, ItemDetailStyle::caption2Class);
  renameHint_.add_css_class(AppTheme::secondaryTextClass);
  renameHint_.set_wrap(true);
  renameHint_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  floorWrapMeasure(renameHint_);
  renameBox_.append(renameHint_);
  auto* renameButtons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  saveRename_.set_label(KVNLocalization::text("保存"));
  saveRename_.signal_clicked().connect(
      [this] { actions_.saveRename(index_, renameEntry_.get_text()); });
  cancelRename_.set_label(KVNLocalization::text("キャンセル"));
  cancelRename_.signal_clicked().connect([this] { actions_.cancelRename(); });
  renameButtons->append(saveRename_);
  renameButtons->append(cancelRename_);
  renameBox_.append(*renameButtons);
  renameBox_.set_visible(false);
  lines_.append(renameBox_);

  lines_.set_hexpand(true);
  lines_.set_margin_end(4);
  content_.append(lines_);

  for (Gtk::Button* button : {&renameButton_, &lockButton_, &deleteButton_}) {
    button->set_has_frame(false);
    button->set_valign(Gtk::Align::START);
    buttons_.append(*button);
  }
  renameButton_.signal_clicked().connect([this] { actions_.beginRename(index_); });
  lockButton_.signal_clicked().connect([this] { actions_.toggleLock(index_); });
  deleteButton_.signal_clicked().connect([this] { actions_.requestDelete(index_); });
  // The symbol and the accessible label of this button are the same for every generation, so they
  // are set once; those of the other two follow the name and the lock in show().
  setIconButton(deleteButton_, GenerationSymbols::trash, false);
  setAccessibleLabel(deleteButton_, KVNLocalization::text("この世代を削除"));
  content_.append(buttons_);
}

// Appends the line to lines_ as well, so the order of the calls is the order on screen. The label
// is managed: the line's box owns it, and the returned reference is good for as long as the label
// stays in that box.
Gtk::Label& GenerationRow::addLine(Gtk::Box& line, const char* iconName, const char* sizeClass) {
  line.add_css_class(sizeClass);
  line.add_css_class(AppTheme::secondaryTextClass);
  line.append(makeDecorativeSymbol(iconName));
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_xalign(0);
  line.append(*label);
  lines_.append(line);
  return *label;
}

// Runs again on the same widgets whenever the generation or its state changes, so each class added
// in one branch is removed in the other. A hidden line keeps its old text, which does no harm
// because shownText() skips it.
void GenerationRow::show(const CaptureGeneration& generation, const State& state) {
  // Only a generation that succeeded can be chosen; the tooltip, the activation and the cursor
  // below all follow this one flag.
  selectable_ = generation.captureStatus == CaptureStatus::succeeded;
  setQueriedTooltip(*this, selectable_
                               ? KVNLocalization::text("クリックしてこの撮影世代を表示")
                               : KVNLocalization::text("失敗した撮影世代は画像を表示できません"));
  set_activatable(selectable_);
  pointingHandCursor(*this, selectable_);
  // A null cursor makes the row use the one of the widget around it, so a failed generation does
  // not look clickable.
  if (!selectable_) set_cursor(Glib::RefPtr<Gdk::Cursor>());
  highlighted_ = state.displayed;
  if (highlighted_) {
    add_css_class(AppTheme::selectionBackgroundClass);
  } else {
    remove_css_class(AppTheme::selectionBackgroundClass);
  }

  const bool named = generation.label && !generation.label->empty();
  nameLine_.set_visible(named);
  // A name may be as long as the library keeps (tens of kilobytes); laid out whole it would hold
  // the window for seconds, so it is shown cut, and the name field edits it whole.
  if (named) name_.set_text(DisplayText::shown(*generation.label, shownNameBytes));

  badge_.show(generation.captureStatus, generation.failureReason);
  const DateFormatter& dates = UserFacingDateFormat::dateTimeFormatter();
  capturedAt_.set_text(dates.string(generation.capturedAt));

  scheduledLine_.set_visible(generation.scheduledFor.has_value());
  if (generation.scheduledFor) {
    scheduled_->set_text(KVNLocalization::text("予定: %@", {dates.string(*generation.scheduledFor)}));
  }
  // An empty note counts as no note.
  noteLine_.set_visible(generation.note && !generation.note->empty());
  const auto& adjustments = generation.adjustments();
  // Tests that there are adjustments before reading them, then shows the line when the three
  // values do not add up to zero, for example 0 + 2 + 0.
  adjustedLine_.set_visible(adjustments &&
                            adjustments->pc() + adjustments->tablet() + adjustments->sp() != 0);

  // There are three cases: no value hides the line, true shows the symbol and the words in the
  // accent colour, and false shows the words alone in the secondary colour.
  changedLine_.set_visible(generation.changed.has_value());
  if (generation.changed) {
    setQueriedTooltip(changedLine_, changeHelp(generation));
    changedSymbol_.set_visible(*generation.changed);
    if (*generation.changed) {
      changed_.set_text(KVNLocalization::text("変化あり"));
      changedLine_.add_css_class(ItemDetailStyle::accentTextClass);
      changedLine_.remove_css_class(AppTheme::secondaryTextClass);
    } else {
      changed_.set_text(KVNLocalization::text("前回からほぼ変化なし"));
      changedLine_.add_css_class(AppTheme::secondaryTextClass);
      changedLine_.remove_css_class(ItemDetailStyle::accentTextClass);
    }
  }

  path_.set_visible(generation.path.has_value());
  if (generation.path) path_.set_text(*generation.path);
  // Tests that both values are present, not that they are above zero; with only one of them the
  // line stays hidden.
  size_.set_visible(generation.width && generation.height);
  if (generation.width && generation.height) {
    size_.set_text(KVNLocalization::text("%lld×%lld px", {*generation.width, *generation.height}));
  }

  // Without a path the generation can be neither named nor locked here. It may still be deleted,
  // and the tooltip then speaks of removing the record alone.
  const bool hasPath = generation.path.has_value();
  renameButton_.set_visible(hasPath);
  lockButton_.set_visible(hasPath);
  if (hasPath) {
    // An empty stored name counts as a name here, as the button offers to change or remove it.
    const bool hasLabel = generation.label.has_value();
    setIconButton(renameButton_, GenerationSymbols::name, hasLabel);
    setQueriedTooltip(renameButton_,
                      hasLabel
                          ? KVNLocalization::text("世代の名前を変更 / 削除")
                          : KVNLocalization::text("この世代に名前を付ける（例: リニューアル前）"));
    setAccessibleLabel(renameButton_, hasLabel ? KVNLocalization::text("世代の名前を変更")
                                               : KVNLocalization::text("この世代に名前を付ける"));
    setIconButton(lockButton_,
                  generation.locked ? GenerationSymbols::locked : GenerationSymbols::unlocked,
                  generation.locked);
    setQueriedTooltip(
        lockButton_,
        generation.locked
            ? KVNLocalization::text("ロック中: 自動間引きの削除対象から除外。クリックで解除")
            : KVNLocalization::text("この世代をロック（自動間引きで消えないようにする）"));
    setAccessibleLabel(lockButton_, generation.locked ? KVNLocalization::text("世代のロックを解除")
                                                      : KVNLocalization::text("世代をロック"));
  }
  // The caller decides through the state whether this generation may be deleted; the row only
  // follows the flag.
  deleteButton_.set_visible(state.deletable);
  setQueriedTooltip(deleteButton_, hasPath ? KVNLocalization::text("この世代だけを削除")
                                           : KVNLocalization::text("この失敗世代の記録だけを削除"));
  // Closes the field but does not open or refill it, so a refresh during naming leaves the typed
  // text and the cursor as they are.
  if (!state.renaming) renameBox_.set_visible(false);
}

// The text comes from the caller because name_ may hold a cut name, and saving that would lose the
// rest. The focus is taken last, so that typing goes straight into the field.
void GenerationRow::openRename(const std::string& text) {
  renameEntry_.set_text(text);
  renameBox_.set_visible(true);
  renameEntry_.grab_focus();
}

std::string GenerationRow::changeHelp(const CaptureGeneration& generation) {
  // Without a ratio the help explains only what was compared and gives no figure.
  if (!generation.changedRatio) {
    return KVNLocalization::text("前の成功世代とのPC画像の縮小比較による目安です");
  }
  // The ratio is a fraction of one: 0.1234 becomes "12.3%". The sign is part of the argument, so
  // the looked-up text needs only the placeholder.
  const std::string percent = fmt::format("{:.1f}%", *generation.changedRatio * 100.0);
  return KVNLocalization::text("前の成功世代との変化領域 約%@（縮小比較の目安）", {percent});
}

// Gives one text line for each visible child of lines_, in screen order, with the labels inside it
// joined by a space: labels "A" and "B" give "A B". The number and the icon buttons sit outside
// lines_ and are left out.
std::string GenerationRow::shownText() const {
  std::string text;
  for (const Gtk::Widget* line = lines_.get_first_child(); line; line = line->get_next_sibling()) {
    // The name field's box is skipped even when open, or its hint and button labels would mix with
    // the generation's own text.
    if (!line->get_visible() || line == &renameBox_) continue;
    std::string lineText;
    // Held in a std::function because the lambda calls itself, which it could not do through a
    // variable declared with auto.
    std::function<void(const Gtk::Widget&)> collect = [&](const Gtk::Widget& widget) {
      // This asks for the widget's own flag, not whether it is on screen, so the text can be read
      // before the row is displayed.
      if (!widget.get_visible()) return;
      if (const auto* label = dynamic_cast<const Gtk::Label*>(&widget)) {
        if (!lineText.empty()) lineText += " ";
        lineText += label->get_text();
        // A label ends the descent, as its text is already complete.
        return;
      }
      for (const Gtk::Widget* child = widget.get_first_child(); child;
           child = child->get_next_sibling()) {
        collect(*child);
      }
    };
    collect(*line);
    text += lineText + "\n";
  }
  return text;
}

}  // namespace kvn
