#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "KVNCore/Library/SmartFolder.hpp"

namespace kvn {

// What the item grid shows when the library holds items but the current scope selects none:
// why the list is empty, a hint where one helps, and one action its caller may offer (clear the
// search, leave the tag filter, ...). It reads nothing itself. Main thread only.
class FilteredEmptyStateView : public Gtk::Box {
 public:
  // The button under the texts.
  struct Action {
    std::string title;
    const char* iconName = nullptr;
    std::function<void()> run;
  };

  // The scope that came out empty.
  struct Scope {
    std::string searchText;
    std::set<std::string> selectedTags;
    std::optional<std::string> selectedDomain;
    SmartFolder folder = SmartFolder::recent;
  };

  // The symbol and the texts for a scope, by the first rule that applies: a search, a tag
  // filter, a site, else the smart folder (whose hint a site shows as well).
  struct Texts {
    const char* iconName = nullptr;
    std::string message;
    std::optional<std::string> hint;
  };
  static Texts texts(const Scope& scope);
  // A search counts when its text has more than spaces and tabs; line breaks count as text.
  static bool isSearching(const std::string& searchText);

  FilteredEmptyStateView();

  // Shows the texts of `scope` and, when given, the action's button.
  void show(const Scope& scope, std::optional<Action> action);

  // ---- Accessors for tests and the screenshot tour ----
  Gtk::Image& symbol() { return symbol_; }
  Gtk::Label& messageLabel() { return message_; }
  Gtk::Label& hintLabel() { return hint_; }
  Gtk::Button& actionButton() { return actionButton_; }
  Gtk::Label& actionLabel() { return actionLabel_; }

 private:
  Gtk::Image symbol_;
  Gtk::Label message_;
  Gtk::Label hint_;
  Gtk::Button actionButton_;
  Gtk::Image actionSymbol_;
  Gtk::Label actionLabel_;
  std::function<void()> action_;
};

}  // namespace kvn
