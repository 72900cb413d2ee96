/*
 * Builds the recording window's content and keeps it in step with the model. The constructor
 * assembles the rows and the page area, connects to the model's change signal and starts a timer
 * that has the model reread the page's URL. A user's action goes through a widget handler to a
 * model setter, or through one of the given actions to the window controller; refresh() then
 * writes the announced state back to the widgets. While updating_ is set, the handlers guarded by
 * it ignore the signals that the view's own writes cause.
 */
#include "KavennaApp/Recording/RecordVideoView.hpp"

#include <algorithm>
#include <cmath>

#include <glibmm/main.h>

#include "KavennaApp/Recording/RecordingStyle.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The hint's longest line, in average characters: it wraps to a few short lines beside the
// buttons instead of taking the status's room.
constexpr int hintLineCharacters = 36;

void setIconButton(Gtk::Button& button, const char* icon, const std::string& name) {
  button.set_icon_name(icon);
  button.set_tooltip_text(name);
  setAccessibleLabel(button, name);
}

void caption(Gtk::Label& label, const char* colourClass) {
  label.add_css_class("caption");
  label.add_css_class(colourClass);
}

}  // namespace

// refresh() dereferences page_ and showValues() the fields_ pointers, so both must wait until all
// the build steps are done. The order of the build calls is also the order on screen, top to
// bottom.
RecordVideoView::RecordVideoView(RecordVideoModel& model, Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model), actions_(std::move(actions)) {
  RecordingStyle::install();
  buildAddressBar();
  append(*Gtk::make_managed<Gtk::Separator>());
  buildSettingsRow();
  buildActionRow();
  append(*Gtk::make_managed<Gtk::Separator>());
  buildPageArea();
  changed_ = model_.signalChanged().connect([this] { refresh(); });
  // The handler returns true to stay connected; it would run on a destroyed view if the destructor
  // did not disconnect it.
  urlTimer_ = Glib::signal_timeout().connect(
      [this] {
        model_.refreshCurrentURLFromWebView();
        return true;
      },
      400);
  // When the content first comes on screen the URL is read and the page laid out at its size.
  signal_map().connect([this] {
    model_.refreshCurrentURLFromWebView();
    model_.scheduleLayoutRefresh();
  });
  // The four motion fields and the fps picker get their values only here; refresh() leaves them
  // alone, so a later change announced by the model cannot overwrite a number being typed.
  showValues();
  refresh();
}

RecordVideoView::~RecordVideoView() {
  changed_.disconnect();
  urlTimer_.disconnect();
  // The web view belongs to the model's pane; it leaves the view's tree untouched.
  if (page_ && page_->get_parent()) pageFrame_.remove(*page_);
}

void RecordVideoView::buildAddressBar() {
  addressBar_.set_orientation(Gtk::Orientation::HORIZONTAL);
  addressBar_.set_spacing(8);
  addressBar_.set_margin_start(12);
  addressBar_.set_margin_end(12);
  addressBar_.set_margin_top(8);
  addressBar_.set_margin_bottom(8);
  setIconButton(back_, "go-previous-symbolic", text("戻る"));
  setIconButton(forward_, "go-next-symbolic", text("進む"));
  setIconButton(reload_, "view-refresh-symbolic", text("再読み込み"));
  back_.signal_clicked().connect([this] { model_.goBack(); });
  forward_.signal_clicked().connect([this] { model_.goForward(); });
  reload_.signal_clicked().connect([this] { model_.reload(); });
  address_.set_hexpand(true);
  address_.set_placeholder_text("https://www.example.com/");
  address_.set_input_purpose(Gtk::InputPurpose::URL);
  // refresh() sets this text too; without the flag its write would come back to the model as if
  // the user had typed it.
  address_.signal_changed().connect([this] {
    if (!updating_) model_.setURLText(address_.get_text());
  });
  address_.signal_activate().connect([this] { model_.load(model_.urlText()); });
  go_.set_label(text("移動"));
  go_.signal_clicked().connect([this] { model_.load(model_.urlText()); });
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&back_, &forward_, &reload_, &address_, &go_}) {
    widget->set_valign(Gtk::Align::CENTER);
    addressBar_.append(*widget);
  }
  append(addressBar_);
}

// The title is a lookup key, translated here for the caption and the accessible label, while the
// unit is shown as given. The field starts at its lower bound until showValues() sets it, and a
// page step is twice the arrow step: 0.5 s gives 1 s. The widgets are managed, so the row owns
// them and the returned reference is good only as long as the row keeps them.
Gtk::SpinButton& RecordVideoView::numberField(Gtk::Box& row, const char* title, double lower,
                                              double upper, double step, int digits,
                                              const char* unit) {
  auto& box = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 3);
  auto& label = *Gtk::make_managed<Gtk::Label>(text(title));
  caption(label, AppTheme::secondaryTextClass);
  auto& field = *Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(lower, lower, upper, step, step * 2), step, digits);
  field.set_numeric(true);
  // A typed number outside the bounds is rejected and the field goes back to its last value,
  // rather than jumping to the nearest bound.
  field.set_update_policy(Gtk::SpinButton::UpdatePolicy::IF_VALID);
  field.set_width_chars(digits > 0 ? 4 : 5);
  field.set_alignment(1.0);
  setAccessibleLabel(field, text(title));
  auto& unitLabel = *Gtk::make_managed<Gtk::Label>(unit);
  caption(unitLabel, AppTheme::secondaryTextClass);
  box.append(label);
  box.append(field);
  box.append(unitLabel);
  box.set_valign(Gtk::Align::CENTER);
  row.append(box);
  return field;
}

// The positions in fields_ are fixed: 0 is the hold after loading, 1 the scroll step, 2 the dwell,
// 3 the hold at the end. showValues() and the header's accessors use the same numbers, so a field
// that moves must move there as well. Each handler is connected after its widget has been filled,
// so the starting selection or bound is not reported to the model.
void RecordVideoView::buildSettingsRow() {
  settingsRow_.set_orientation(Gtk::Orientation::HORIZONTAL);
  settingsRow_.set_spacing(12);
  settingsRow_.set_margin_start(12);
  settingsRow_.set_margin_end(12);
  settingsRow_.set_margin_top(6);
  settingsRow_.set_margin_bottom(6);

  auto widthBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto& widthTitle = *Gtk::make_managed<Gtk::Label>(text("録画幅"));
  caption(widthTitle, AppTheme::secondaryTextClass);
  const CaptureWidths& widths = model_.widths();
  std::vector<Glib::ustring> labels;
  // The order here decides both the picker's rows and widthChoices_, so a row's index finds its
  // width: picking row 1 sends the tablet width.
  const std::array<std::pair<ResponsiveWidth, const char*>, 3> classes{
      std::pair{ResponsiveWidth::pc, "PC %lld"}, std::pair{ResponsiveWidth::tablet, "タブレット %lld"},
      std::pair{ResponsiveWidth::sp, "スマホ %lld"}};
  for (std::size_t i = 0; i < classes.size(); ++i) {
    widthChoices_[i] = widths.points(classes[i].first);
    labels.push_back(text(classes[i].second, {widthChoices_[i]}));
  }
  widthPicker_.set_model(Gtk::StringList::create(labels));
  widthPicker_.set_size_request(150, -1);
  setAccessibleLabel(widthPicker_, text("録画幅"));
  widthPicker_.property_selected().signal_changed().connect([this] {
    const auto index = widthPicker_.get_selected();
    // GTK reports no selection as the largest unsigned value, so the size test turns that away
    // along with an index out of range.
    if (updating_ || index >= widthChoices_.size()) return;
    model_.setWidthPoints(widthChoices_[index]);
  });
  widthBox->append(widthTitle);
  widthBox->append(widthPicker_);
  widthBox->set_valign(Gtk::Align::CENTER);
  settingsRow_.append(*widthBox);

  caption(heightLabel_, AppTheme::secondaryTextClass);
  heightLabel_.set_tooltip_text(text("表示高はアプリ設定の「画面サイズ（表示高）」を使います"));
  heightLabel_.set_valign(Gtk::Align::CENTER);
  settingsRow_.append(heightLabel_);

  const auto hold = VideoRecordSettings::holdRange;
  const auto steps = VideoRecordSettings::scrollStepRange;
  const auto dwell = VideoRecordSettings::dwellRange;
  fields_[0] = &numberField(settingsRow_, "読み込み時停止時間", hold.lowerBound, hold.upperBound, 0.5, 1, "s");
  fields_[1] = &numberField(settingsRow_, "スクロール量", static_cast<double>(steps.lowerBound),
                            static_cast<double>(steps.upperBound), 50, 0, "px");
  fields_[2] = &numberField(settingsRow_, "スクロール間の時間", dwell.lowerBound, dwell.upperBound, 0.1, 1, "s");
  fields_[3] = &numberField(settingsRow_, "末尾停止時間", hold.lowerBound, hold.upperBound, 0.5, 1, "s");
  fields_[0]->signal_value_changed().connect([this] {
    if (!updating_) model_.setInitialHold(fields_[0]->get_value());
  });
  fields_[1]->signal_value_changed().connect([this] {
    if (!updating_) model_.setScrollStep(fields_[1]->get_value_as_int());
  });
  fields_[2]->signal_value_changed().connect([this] {
    if (!updating_) model_.setDwell(fields_[2]->get_value());
  });
  fields_[3]->signal_value_changed().connect([this] {
    if (!updating_) model_.setEndHold(fields_[3]->get_value());
  });

  auto fpsBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto& fpsTitle = *Gtk::make_managed<Gtk::Label>(text("fps"));
  caption(fpsTitle, AppTheme::secondaryTextClass);
  // These labels must stay in the order of fpsChoices, because the handler uses the row as its
  // index: row 1, "30", sends 30.
  fpsPicker_.set_model(Gtk::StringList::create({"24", "30", "60"}));
  fpsPicker_.set_size_request(90, -1);
  setAccessibleLabel(fpsPicker_, text("fps"));
  fpsPicker_.property_selected().signal_changed().connect([this] {
    const auto index = fpsPicker_.get_selected();
    if (updating_ || index >= fpsChoices.size()) return;
    model_.setFps(fpsChoices[index]);
  });
  fpsBox->append(fpsTitle);
  fpsBox->append(fpsPicker_);
  fpsBox->set_valign(Gtk::Align::CENTER);
  settingsRow_.append(*fpsBox);
  append(settingsRow_);
}

// Preview and record are handed to the actions given to the constructor, as they start tasks the
// view does not own; the other controls call the model directly. The list at the end sets the
// order from left to right.
void RecordVideoView::buildActionRow() {
  actionRow_.set_orientation(Gtk::Orientation::HORIZONTAL);
  actionRow_.set_spacing(10);
  actionRow_.set_margin_start(12);
  actionRow_.set_margin_end(12);
  actionRow_.set_margin_top(6);
  actionRow_.set_margin_bottom(6);

  preview_.set_child(makeSymbolAndTitle("view-reveal-symbolic", previewTitle_));
  preview_.set_tooltip_text(text("録画せず、この設定でページをスクロールさせて動きだけ確認します"));
  preview_.signal_clicked().connect([this] {
    if (actions_.preview) actions_.preview();
  });

  reloadCheck_.set_label(text("録画前に再読み込み"));
  reloadCheck_.set_tooltip_text(text(
      "オンだと録画開始時にページを再読み込みして頭から撮ります（ヒーロー等の初期アニメを収める）。メニューを開いた状態などをそのまま撮りたい時はオフに。"));
  reloadCheck_.signal_toggled().connect([this] {
    if (!updating_) model_.setReloadBeforeRecord(reloadCheck_.get_active());
  });

  appearance_.signalSelectionChanged().connect(
      [this](CapturePageAppearance value) { model_.setPageAppearance(value); });

  warning_.add_css_class(AppTheme::warningTextClass);
  warning_.set_wrap(true);
  // The two-line limit works only together with wrapping and ellipsizing; a longer warning ends in
  // an ellipsis.
  warning_.set_lines(2);
  warning_.set_ellipsize(Pango::EllipsizeMode::END);
  warning_.set_max_width_chars(40);
  warning_.set_xalign(0);
  auto& warningBox = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  warningBox.append(makeDecorativeSymbol("dialog-warning-symbolic"));
  warningBox.append(warning_);
  // Hiding the label alone would leave its symbol standing, so the box copies the label's own
  // visible flag. That flag does not depend on the parent, so refresh() can bring a hidden box
  // back by showing the label.
  warning_.property_visible().signal_changed().connect(
      [this, &warningBox] { warningBox.set_visible(warning_.get_visible()); });
  returnButton_.set_label(text("元のURLへ戻る"));
  returnButton_.set_tooltip_text(model_.initialURL());
  returnButton_.signal_clicked().connect([this] { model_.load(model_.initialURL()); });

  record_.set_child(makeSymbolAndTitle("camera-video-symbolic", recordTitle_));
  record_.add_css_class("suggested-action");
  record_.signal_clicked().connect([this] {
    if (actions_.record) actions_.record();
  });

  // The status and the hint wrap over more lines rather than lose their ends when the row is
  // short of room; the hint takes at most a few words a line, the status what is left.
  status_.add_css_class(AppTheme::secondaryTextClass);
  status_.set_wrap(true);
  status_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  floorWrapMeasure(status_);
  status_.set_xalign(0);
  status_.set_hexpand(true);

  hint_.set_text(text("ページを整えてから確認/録画してください（上→下へ自動スクロール）。"));
  caption(hint_, AppTheme::tertiaryTextClass);
  wrapWithinWidth(hint_);
  hint_.set_hexpand(false);
  hint_.set_max_width_chars(hintLineCharacters);

  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{
           &preview_, &reloadCheck_, &appearance_, &warningBox, &returnButton_, &record_, &status_, &hint_}) {
    widget->set_valign(Gtk::Align::CENTER);
    actionRow_.append(*widget);
  }
  append(actionRow_);
}

void RecordVideoView::buildPageArea() {
  page_ = Glib::wrap(model_.pane().widget());
  // Start alignment without expansion keeps the page at the size refresh() requests; otherwise a
  // larger window would stretch it and change its layout.
  page_->set_halign(Gtk::Align::START);
  page_->set_valign(Gtk::Align::START);
  page_->set_hexpand(false);
  page_->set_vexpand(false);
  pageFrame_.add_css_class(AppTheme::borderClass);
  pageFrame_.set_halign(Gtk::Align::START);
  pageFrame_.set_valign(Gtk::Align::START);
  pageFrame_.set_margin(16);
  pageFrame_.append(*page_);
  pageArea_.set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
  pageArea_.set_child(pageFrame_);
  pageArea_.set_vexpand(true);
  pageArea_.set_hexpand(true);
  pageArea_.add_css_class(AppTheme::thumbnailBackgroundClass);

  overlayBox_.set_orientation(Gtk::Orientation::VERTICAL);
  overlayBox_.set_spacing(10);
  overlayBox_.set_halign(Gtk::Align::CENTER);
  overlayBox_.set_valign(Gtk::Align::CENTER);
  overlayBox_.add_css_class(RecordingStyle::progressPanelClass);
  progressBar_.set_size_request(240, -1);
  progressBar_.set_margin_top(20);
  progressBar_.set_margin_start(20);
  progressBar_.set_margin_end(20);
  progressLabel_.add_css_class(AppTheme::secondaryTextClass);
  progressLabel_.set_margin_start(20);
  progressLabel_.set_margin_end(20);
  cancel_.set_label(text("キャンセル"));
  cancel_.set_tooltip_text(text("録画を中止します（ここまでのフレームは保存されません）"));
  cancel_.set_halign(Gtk::Align::CENTER);
  cancel_.set_margin_bottom(20);
  // The button only asks; the overlay stays until the recording ends and the model is no longer
  // busy.
  cancel_.signal_clicked().connect([this] {
    if (actions_.cancel) actions_.cancel();
  });
  overlayBox_.append(progressBar_);
  overlayBox_.append(progressLabel_);
  overlayBox_.append(cancel_);

  pageOverlay_.set_child(pageArea_);
  // The panel lies over the scrolled area, not in it, so it stays centred in view wherever the
  // page is scrolled.
  pageOverlay_.add_overlay(overlayBox_);
  pageOverlay_.set_vexpand(true);
  append(pageOverlay_);
}

// The flag keeps the value and selection handlers from sending these values straight back.
void RecordVideoView::showValues() {
  updating_ = true;
  fields_[0]->set_value(model_.initialHold());
  fields_[1]->set_value(static_cast<double>(model_.scrollStep()));
  fields_[2]->set_value(model_.dwell());
  fields_[3]->set_value(model_.endHold());
  // The fps becomes a row by its position in fpsChoices: 60 gives row 2, while 25 is not there and
  // leaves the picker without a selection.
  const auto fps = std::find(fpsChoices.begin(), fpsChoices.end(), model_.fps());
  fpsPicker_.set_selected(fps == fpsChoices.end() ? GTK_INVALID_LIST_POSITION
                                                  : static_cast<guint>(fps - fpsChoices.begin()));
  reloadCheck_.set_active(model_.reloadBeforeRecord());
  updating_ = false;
}

// Runs after each announced change and rewrites the widgets from the model, so a setter need not
// say what changed. GTK delivers property and text signals during the write itself, so updating_
// has to stay set until the last write.
void RecordVideoView::refresh() {
  updating_ = true;
  const bool busy = model_.isBusy();
  const bool previewing = model_.isPreviewing();
  const bool working = busy || previewing;

  addressBar_.set_sensitive(!busy);
  // Equal text is not set again, because setting it would move the cursor.
  if (address_.get_text().raw() != model_.urlText() && !address_.has_focus()) address_.set_text(model_.urlText());
  back_.set_sensitive(model_.pane().canGoBack());
  forward_.set_sensitive(model_.pane().canGoForward());

  settingsRow_.set_sensitive(!working);
  // If two classes have the same width, the search stops at the first, so PC is shown before
  // tablet and tablet before smartphone. A width that matches none clears the selection.
  const auto width = std::find(widthChoices_.begin(), widthChoices_.end(), model_.widthPoints());
  widthPicker_.set_selected(width == widthChoices_.end()
                                ? GTK_INVALID_LIST_POSITION
                                : static_cast<guint>(width - widthChoices_.begin()));
  heightLabel_.set_text(text("表示高 %lldpx", {model_.viewportHeight()}));

  const bool canRecord = model_.canRecordCurrentPage();
  previewTitle_.set_text(previewing ? text("確認中…") : text("動きを確認"));
  preview_.set_sensitive(canRecord);
  reloadCheck_.set_sensitive(!working);
  reloadCheck_.set_active(model_.reloadBeforeRecord());
  appearance_.setSelection(model_.pageAppearance());
  appearance_.setDisabled(working);
  const auto warning = model_.differentURLWarningText();
  warning_.set_visible(warning.has_value());
  warning_.set_text(warning.value_or(""));
  returnButton_.set_visible(warning.has_value());
  returnButton_.set_sensitive(!working);
  recordTitle_.set_text(busy ? text("録画中…") : text("この幅でスクロール録画"));
  record_.set_sensitive(canRecord);
  status_.set_visible(model_.statusMessage().has_value());
  status_.set_text(model_.statusMessage().value_or(""));
  status_.set_tooltip_text(model_.statusMessage().value_or(""));

  // The web view is laid out at the recording size, whatever the window's size.
  page_->set_size_request(static_cast<int>(model_.widthPoints()), static_cast<int>(model_.viewportHeight()));

  overlayBox_.set_visible(busy);
  const double progress = std::clamp(model_.progress(), 0.0, 1.0);
  progressBar_.set_fraction(progress);
  // The percentage is cut, not rounded: 0.426 shows 42, and 100 appears only at a full 1.0.
  progressLabel_.set_text(text("録画中… %lld%%", {static_cast<std::int64_t>(progress * 100)}));
  updating_ = false;
}

}  // namespace kvn
