/*
 * Keeps one text draft per width class in step with stored values that are reached only through
 * the configuration's read, write and reset functions. Typing changes a draft alone; a commit
 * request, a stepper click or leaving the screen turns it into a number, writes that and shows it
 * in its final form. Appearing and resetting go the other way, from the stored values to the
 * drafts.
 */
#include "KavennaApp/Settings/CaptureDimensionSettingsSection.hpp"

#include <algorithm>

#include "KavennaApp/Settings/SettingsNumberText.hpp"

namespace kvn {

// The base takes the title before the parameter is moved from; later initialisers must read
// configuration_ instead.
CaptureDimensionSettingsSection::CaptureDimensionSettingsSection(Configuration configuration)
    : SettingsFormSection(configuration.title),
      configuration_(std::move(configuration)),
      resetRow_(Gtk::Orientation::HORIZONTAL),
      resetButton_(configuration_.resetTitle) {
  for (const auto width : ResponsiveWidth::allCases) {
    auto& field = fields_[index(width)];
    // "px" is the same in every language the application has.
    field = std::make_unique<NumericDraftField>(width.label(), "px");
    field->setDraft(SettingsNumberText::integerText(configuration_.read(width)));
    keep(field->signalCommitRequested().connect([this, width] { commit(width); }));
    keep(field->signalStepped().connect(
        [this, width](int direction) { adjust(width, direction * configuration_.step); }));
    appendRow(*field);
  }

  resetButton_.set_hexpand(true);
  resetButton_.set_halign(Gtk::Align::END);
  resetRow_.append(resetButton_);
  appendRow(resetRow_);
  keep(resetButton_.signal_clicked().connect([this] {
    // The reset changes stored values only, so the drafts have to be read again afterwards.
    configuration_.reset();
    reloadFromSettings();
  }));

  appendHelp(configuration_.description);

  onAppear([this] { reloadFromSettings(); });
  onDisappear([this] { commitAll(); });
}

CaptureDimensionSettingsSection::~CaptureDimensionSettingsSection() { disconnectHandlers(); }

std::int64_t CaptureDimensionSettingsSection::committedValue(ResponsiveWidth width) const {
  return CaptureDimensionInputPolicy::committedValue(fields_[index(width)]->draft(),
                                                     configuration_.read(width),
                                                     configuration_.allowedRange);
}

void CaptureDimensionSettingsSection::commit(ResponsiveWidth width) {
  const auto value = committedValue(width);
  fields_[index(width)]->setDraft(SettingsNumberText::integerText(value));
  configuration_.write(width, value);
}

void CaptureDimensionSettingsSection::adjust(ResponsiveWidth width, std::int64_t delta) {
  const auto& range = configuration_.allowedRange;
  // Typed "495" and a step of 10 give 500, not 505, in a range that ends at 500.
  const auto value = std::clamp(committedValue(width) + delta, range.lowerBound, range.upperBound);
  // commit() reads the value back from the draft, so the draft must hold it first.
  fields_[index(width)]->setDraft(SettingsNumberText::integerText(value));
  commit(width);
}

void CaptureDimensionSettingsSection::commitAll() {
  for (const auto width : ResponsiveWidth::allCases) commit(width);
}

void CaptureDimensionSettingsSection::reloadFromSettings() {
  for (const auto width : ResponsiveWidth::allCases) {
    fields_[index(width)]->setDraft(SettingsNumberText::integerText(configuration_.read(width)));
  }
}

}  // namespace kvn
