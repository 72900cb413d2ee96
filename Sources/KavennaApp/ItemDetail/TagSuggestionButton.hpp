#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "KavennaApp/Library/TagGroup.hpp"

namespace kvn {

// The button of one suggested tag in the tags section's grid: "#" and the name on one line, then
// the number of its uses. The grid makes a few of these and binds them to the suggestions that
// scroll into view; a click adds the bound tag. Main thread only.
class TagSuggestionButton : public Gtk::Button {
 public:
  // `add` takes the name of the bound tag.
  explicit TagSuggestionButton(std::function<void(const std::string& name)> add);

  void bind(const TagGroup& group);
  void unbind();
  // The name of the bound tag; none while unbound.
  const std::optional<std::string>& name() const { return name_; }

 private:
  std::function<void(const std::string&)> add_;
  std::optional<std::string> name_;
  Gtk::Box content_;
  Gtk::Label nameLabel_;
  Gtk::Label count_;
};

}  // namespace kvn
