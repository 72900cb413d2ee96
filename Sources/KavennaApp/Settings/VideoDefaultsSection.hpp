#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <gtkmm/button.h>

#include "KVNCore/Records/VideoRecordSettings.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Settings/NumericDraftField.hpp"
#include "KavennaApp/Settings/SettingsFormSection.hpp"
#include "KavennaApp/Settings/SettingsPicker.hpp"

namespace kvn {

// The section "スクロール動画の動き": the default motion of a scroll video (initial hold,
// scroll step, dwell, end hold, frame rate). The record being edited is kept here and stored
// whole on every change; recording windows opened afterwards read it. Numbers are typed as
// drafts and committed on Return, when keyboard focus leaves the field, on a stepper click and,
// for all four rows, when the section leaves the screen. Width and viewport height are not
// edited here.
class VideoDefaultsSection : public SettingsFormSection {
 public:
  // The numeric rows, in display order.
  enum class Field { initialHold, scrollStep, dwell, endHold };
  static constexpr std::array<Field, 4> allFields{Field::initialHold, Field::scrollStep,
                                                  Field::dwell, Field::endHold};

  // Stepper amounts: half a second for the holds, a tenth for the dwell, fifty points for the
  // scroll step; fine enough for any useful value, coarse enough to reach it in a few clicks.
  static constexpr double holdStep = 0.5;
  static constexpr double dwellStep = 0.1;
  static constexpr std::int64_t scrollStep = 50;

  explicit VideoDefaultsSection(UserDefaults& defaults);
  ~VideoDefaultsSection() override;

  // The record as edited.
  const VideoRecordSettings& settings() const { return settings_; }

  // Commits one row: a draft that reads as a finite number is brought into the row's range and
  // becomes the field's value; anything else leaves the value. Either way the draft then shows
  // the value in effect. A changed value stores the record.
  void commit(Field field);
  // The stepper: commits the row first (typed text counts), then adds `direction` steps, keeps
  // the sum in range without snapping, stores it and shows it.
  void adjust(Field field, int direction);
  // Commits the four rows in order, then stores the record.
  void commitAll();
  // Rewrites the four drafts from the record, dropping uncommitted text.
  void reloadDrafts();
  // Puts back the fallback record (width and viewport height included) and stores it.
  void resetToFallback();

  NumericDraftField& field(Field field) { return *fields_[static_cast<std::size_t>(field)]; }
  SettingsPicker<std::int64_t>& fpsPicker() { return fpsPicker_; }
  Gtk::Button& resetButton() { return resetButton_; }

 private:
  void setSettings(const VideoRecordSettings& settings);
  void store();
  void commitDecimal(Field field, double VideoRecordSettings::*member,
                     VideoRecordSettings::Range<double> range);
  void commitInteger(Field field, std::int64_t VideoRecordSettings::*member,
                     VideoRecordSettings::Range<std::int64_t> range);
  void reloadFromSettings();

  UserDefaults& defaults_;
  VideoRecordSettings settings_;
  std::array<std::unique_ptr<NumericDraftField>, 4> fields_;
  SettingsPicker<std::int64_t> fpsPicker_;
  Gtk::Box resetRow_;
  Gtk::Button resetButton_;
};

}  // namespace kvn
