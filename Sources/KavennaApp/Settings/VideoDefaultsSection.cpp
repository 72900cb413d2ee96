/*
 * Keeps one video record in memory as the truth and lets the form edit it through text drafts. A
 * draft is parsed, clamped into its row's range and put into a copy of the record; the copy
 * replaces the record and is stored only if it differs, and the draft is then rewritten from the
 * record. Typing, stepping and leaving the section share this commit path, while small helpers
 * pick the member, range and step for a row. Appearing reads the stored record again, so it
 * replaces both the record and the drafts.
 */
#include "KavennaApp/Settings/VideoDefaultsSection.hpp"

#include <algorithm>
#include <cmath>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Settings/SettingsNumberText.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;
using Field = VideoDefaultsSection::Field;

// The frame rates offered; other stored rates show no choice.
constexpr std::array<std::int64_t, 3> offeredFrameRates{24, 30, 60};

// The scroll step is the one whole-number row. The three helpers below give a meaningful answer
// only for fields that pass this test.
bool isDecimal(Field field) { return field != Field::scrollStep; }

// The default branch stands for the end hold. A scroll step passed here would also get that
// member, so callers check isDecimal first.
double VideoRecordSettings::*decimalMember(Field field) {
  switch (field) {
    case Field::initialHold: return &VideoRecordSettings::initialHoldSeconds;
    case Field::dwell: return &VideoRecordSettings::dwellSeconds;
    default: return &VideoRecordSettings::endHoldSeconds;
  }
}

VideoRecordSettings::Range<double> decimalRange(Field field) {
  return field == Field::dwell ? VideoRecordSettings::dwellRange : VideoRecordSettings::holdRange;
}

double decimalStep(Field field) {
  return field == Field::dwell ? VideoDefaultsSection::dwellStep : VideoDefaultsSection::holdStep;
}

std::vector<SettingsPicker<std::int64_t>::Option> frameRateOptions() {
  std::vector<SettingsPicker<std::int64_t>::Option> options;
  for (auto rate : offeredFrameRates) {
    options.push_back({SettingsNumberText::integerText(rate), rate});
  }
  return options;
}

}  // namespace

VideoDefaultsSection::VideoDefaultsSection(UserDefaults& defaults)
    : SettingsFormSection(text("スクロール動画の動き")),
      defaults_(defaults),
      settings_(AppSettings::defaultVideoRecordSettings(defaults)),
      fpsPicker_(frameRateOptions()),
      resetRow_(Gtk::Orientation::HORIZONTAL),
      resetButton_(text("デフォルトに戻す")) {
  struct Row {
    Field field;
    const char* title;
    std::string unit;
  };
  // "px" is the same in every language the application has; the seconds unit is looked up.
  const Row rows[] = {
      {Field::initialHold, "初期停止", text("s")},
      {Field::scrollStep, "スクロール量", "px"},
      {Field::dwell, "停止（録画）時間", text("s")},
      {Field::endHold, "末尾停止", text("s")},
  };
  for (const auto& row : rows) {
    // The enumerator's value is the array index, so the values must stay within 0 to 3 for the
    // four slots.
    auto& field = fields_[static_cast<std::size_t>(row.field)];
    field = std::make_unique<NumericDraftField>(text(row.title), row.unit);
    // The field is captured by value, because `row` and the table are gone by the time a signal
    // arrives.
    keep(field->signalCommitRequested().connect([this, which = row.field] { commit(which); }));
    keep(field->signalStepped().connect(
        [this, which = row.field](int direction) { adjust(which, direction); }));
    appendRow(*field);
  }
  // Needs all four fields to exist, since it writes to each through field(); hence after the loop.
  reloadDrafts();

  appendLabeledRow(text("fps"), fpsPicker_);
  fpsPicker_.showValue(settings_.fps);
  // A chosen rate has no draft to parse or clamp; it goes straight into a copy of the record.
  keep(fpsPicker_.signalChosen().connect([this](std::int64_t fps) {
    auto changed = settings_;
    changed.fps = fps;
    setSettings(changed);
  }));

  resetButton_.set_hexpand(true);
  resetButton_.set_halign(Gtk::Align::END);
  resetRow_.append(resetButton_);
  appendRow(resetRow_);
  keep(resetButton_.signal_clicked().connect([this] { resetToFallback(); }));

  appendHelp(text(
      "詳細ページの「動画を撮る」で使う動きの既定値です。変更は次に開く録画ウインドウへ反映されるた"
      "め、すでに開いている録画ウインドウは開き直してください。幅は「画面サイズ（取り込み幅）」、表"
      "示高は「画面サイズ（表示高）」を使います。停止(録画)時間は“フリーズ”ではなく、その位置でスク"
      "ロール連動アニメが再生される様子を撮る時間です。動画は手動録画時のみ作られ、自動では作りませ"
      "ん。"));

  onAppear([this] { reloadFromSettings(); });
  onDisappear([this] { commitAll(); });
}

// The handlers capture `this` and use members of this class, which are destroyed before the base
// destructor runs, so they are disconnected here.
VideoDefaultsSection::~VideoDefaultsSection() { disconnectHandlers(); }

void VideoDefaultsSection::setSettings(const VideoRecordSettings& settings) {
  // An unchanged record costs no write: committing a row whose text still spells the current value
  // stops here.
  if (settings == settings_) return;
  settings_ = settings;
  store();
}

void VideoDefaultsSection::store() { AppSettings::setDefaultVideoRecordSettings(settings_, defaults_); }

void VideoDefaultsSection::commitDecimal(Field which, double VideoRecordSettings::*member,
                                         VideoRecordSettings::Range<double> range) {
  auto& draftField = field(which);
  const auto parsed = SettingsNumberText::parseDecimal(draftField.draft());
  // An infinity or NaN is refused like unreadable text, before the clamp sees it.
  if (parsed && std::isfinite(*parsed)) {
    auto changed = settings_;
    changed.*member = range.clamp(*parsed);
    setSettings(changed);
  }
  // Runs after a refused draft too, and reads the record after the clamp, so the text falls back
  // to the old value or shows the limited one.
  draftField.setDraft(SettingsNumberText::decimalText(settings_.*member));
}

void VideoDefaultsSection::commitInteger(Field which, std::int64_t VideoRecordSettings::*member,
                                         VideoRecordSettings::Range<std::int64_t> range) {
  auto& draftField = field(which);
  if (const auto parsed = SettingsNumberText::parseInteger(draftField.draft())) {
    auto changed = settings_;
    changed.*member = range.clamp(*parsed);
    setSettings(changed);
  }
  draftField.setDraft(SettingsNumberText::integerText(settings_.*member));
}

void VideoDefaultsSection::commit(Field which) {
  if (isDecimal(which)) {
    commitDecimal(which, decimalMember(which), decimalRange(which));
  } else {
    commitInteger(which, &VideoRecordSettings::scrollStepPoints, VideoRecordSettings::scrollStepRange);
  }
}

void VideoDefaultsSection::adjust(Field which, int direction) {
  // Typed text has to count before the step, and the copy below must be taken afterwards. With a
  // hold of 2.0 and a draft of "3", one step up gives 3.5, range permitting, not 2.5.
  commit(which);
  auto changed = settings_;
  if (isDecimal(which)) {
    const auto member = decimalMember(which);
    // A direction of -1 takes a dwell of 1.0 to 0.9; a sum beyond the range stops at its limit.
    changed.*member = decimalRange(which).clamp(changed.*member + direction * decimalStep(which));
    setSettings(changed);
    field(which).setDraft(SettingsNumberText::decimalText(settings_.*member));
  } else {
    changed.scrollStepPoints =
        VideoRecordSettings::scrollStepRange.clamp(changed.scrollStepPoints + direction * scrollStep);
    setSettings(changed);
    field(which).setDraft(SettingsNumberText::integerText(settings_.scrollStepPoints));
  }
}

void VideoDefaultsSection::commitAll() {
  for (const auto which : allFields) commit(which);
  // Each commit stores only a change; this last write happens even when no row changed.
  store();
}

void VideoDefaultsSection::reloadDrafts() {
  for (const auto which : allFields) {
    field(which).setDraft(isDecimal(which)
                              ? SettingsNumberText::decimalText(settings_.*decimalMember(which))
                              : SettingsNumberText::integerText(settings_.scrollStepPoints));
  }
}

void VideoDefaultsSection::resetToFallback() {
  // Bypasses setSettings, so the store below runs even if the record already equals the fallback.
  // The drafts must be rewritten as well, or the commit on disappearing would read the old text
  // back over the fallback.
  settings_ = VideoRecordSettings::fallback;
  reloadDrafts();
  fpsPicker_.showValue(settings_.fps);
  store();
}

void VideoDefaultsSection::reloadFromSettings() {
  // Nothing is stored here, as the record has just come from the defaults.
  settings_ = AppSettings::defaultVideoRecordSettings(defaults_);
  reloadDrafts();
  fpsPicker_.showValue(settings_.fps);
}

}  // namespace kvn
