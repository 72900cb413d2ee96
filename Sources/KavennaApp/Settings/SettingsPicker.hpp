#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <glibmm/ustring.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/stringlist.h>
#include <sigc++/signal.h>

namespace kvn {

// A drop-down of fixed options, each a title and the value it stands for. A value that matches
// no option shows as no choice, and stays as it is until the user picks one. showValue() sets
// what the picker shows without reporting it; a choice of the user (or of a test, through
// set_selected) is reported through signalChosen().
template <typename Value>
class SettingsPicker : public Gtk::DropDown {
 public:
  struct Option {
    Glib::ustring title;
    Value value;
  };

  explicit SettingsPicker(std::vector<Option> options) : options_(std::move(options)) {
    std::vector<Glib::ustring> titles;
    titles.reserve(options_.size());
    for (const auto& option : options_) titles.push_back(option.title);
    set_model(Gtk::StringList::create(titles));
    set_selected(GTK_INVALID_LIST_POSITION);
    selectionConnection_ = property_selected().signal_changed().connect([this] {
      if (quiet_) return;
      if (auto value = selectedValue()) chosen_.emit(*value);
    });
  }

  ~SettingsPicker() override { selectionConnection_.disconnect(); }

  const std::vector<Option>& options() const { return options_; }

  // Shows the option of `value`, or no choice when no option has it; reports nothing.
  void showValue(const std::optional<Value>& value) {
    quiet_ = true;
    set_selected(indexOf(value).value_or(GTK_INVALID_LIST_POSITION));
    quiet_ = false;
  }

  std::optional<Value> selectedValue() const {
    const auto index = get_selected();
    if (index == GTK_INVALID_LIST_POSITION || index >= options_.size()) return std::nullopt;
    return options_[index].value;
  }

  // Picks the option of `value` as the user would; nothing happens when no option has it.
  void choose(const Value& value) {
    if (auto index = indexOf(value)) set_selected(*index);
  }

  sigc::signal<void(const Value&)>& signalChosen() { return chosen_; }

 private:
  std::optional<unsigned> indexOf(const std::optional<Value>& value) const {
    if (!value) return std::nullopt;
    for (std::size_t index = 0; index < options_.size(); ++index) {
      if (options_[index].value == *value) return static_cast<unsigned>(index);
    }
    return std::nullopt;
  }

  std::vector<Option> options_;
  sigc::signal<void(const Value&)> chosen_;
  sigc::connection selectionConnection_;
  bool quiet_ = false;
};

}  // namespace kvn
