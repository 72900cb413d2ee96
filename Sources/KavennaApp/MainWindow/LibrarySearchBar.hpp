#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"

namespace kvn {

// The strip in which the user searches the library. The field keeps the typed text to itself
// (the draft) and applies it to the view model's search text only when it is submitted, by
// Return in the field or the "検索" button; typing alone filters nothing. "検索" is enabled only
// while the draft, trimmed, differs from the applied text, trimmed. A clear button, shown while
// either text is not empty, and Escape inside the bar empty both. A search text applied or
// cleared elsewhere replaces the draft at once. Main thread only.
class LibrarySearchBar : public Gtk::Box {
 public:
  // `onSearchSubmitted` runs after every submission (not after clearing).
  LibrarySearchBar(LibraryViewModel& viewModel, std::function<void()> onSearchSubmitted);
  ~LibrarySearchBar() override;

  // Applies the draft, trimmed of white space and line breaks at both ends, to the field and to
  // the view model (always, also when unchanged), then runs the submit action.
  void submitSearch();
  // Empties the draft and the applied search.
  void clearSearch();

  // The draft, and whether it differs from the applied search.
  std::string draftText() const;
  bool hasPendingQuery() const;

  // Moves the keyboard focus into the field.
  void focusField();
  bool fieldHasFocus() const;

  // ---- Accessors for tests and the screenshot tour ----
  Gtk::Entry& field() { return field_; }
  Gtk::Button& clearButton() { return clear_; }
  Gtk::Button& searchButton() { return search_; }

 private:
  void refresh();
  void updateButtons();

  LibraryViewModel& viewModel_;
  std::function<void()> onSearchSubmitted_;
  Gtk::Image symbol_;
  Gtk::Entry field_;
  Gtk::Button clear_;
  Gtk::Button search_;
  // The view model announced a new search text since the last refresh.
  bool searchTextChanged_ = false;
  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
