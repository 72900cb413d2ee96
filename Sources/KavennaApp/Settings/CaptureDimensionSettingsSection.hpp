#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtkmm/button.h>

#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "KavennaApp/Settings/CaptureDimensionInputPolicy.hpp"
#include "KavennaApp/Settings/NumericDraftField.hpp"
#include "KavennaApp/Settings/SettingsFormSection.hpp"

namespace kvn {

// A section of one number per width class (PC, tablet, smartphone), each typed as a draft and
// committed through CaptureDimensionInputPolicy: on Return, when keyboard focus leaves the
// field, on a stepper click and, for all three rows, when the section leaves the screen. Only
// committed values reach the settings. Built twice: for capture widths and viewport heights.
class CaptureDimensionSettingsSection : public SettingsFormSection {
 public:
  struct Configuration {
    std::string title;
    std::string resetTitle;
    std::string description;
    CaptureDimensionInputPolicy::AllowedRange allowedRange;
    // What one stepper click adds or removes; the result is not snapped to multiples of it.
    std::int64_t step;
    // The value in effect for a width class.
    std::function<std::int64_t(ResponsiveWidth)> read;
    // Stores a value for a width class.
    std::function<void(ResponsiveWidth, std::int64_t)> write;
    // Returns all three width classes to their built-in values.
    std::function<void()> reset;
  };

  explicit CaptureDimensionSettingsSection(Configuration configuration);
  ~CaptureDimensionSettingsSection() override;

  const Configuration& configuration() const { return configuration_; }

  // The value the row's draft commits to, the value in effect when the draft does not parse.
  std::int64_t committedValue(ResponsiveWidth width) const;
  // Commits the row: its draft shows the committed value, which is written (changed or not).
  void commit(ResponsiveWidth width);
  // The stepper: the committed value (typed text counts) plus `delta`, kept in range, written.
  void adjust(ResponsiveWidth width, std::int64_t delta);
  // Commits PC, tablet and smartphone, in that order.
  void commitAll();
  // Replaces every draft with the value in effect, dropping uncommitted text.
  void reloadFromSettings();

  NumericDraftField& field(ResponsiveWidth width) { return *fields_[index(width)]; }
  Gtk::Button& resetButton() { return resetButton_; }

 private:
  static std::size_t index(ResponsiveWidth width) {
    return static_cast<std::size_t>(width.caseValue());
  }

  Configuration configuration_;
  std::array<std::unique_ptr<NumericDraftField>, 3> fields_;
  Gtk::Box resetRow_;
  Gtk::Button resetButton_;
};

}  // namespace kvn
