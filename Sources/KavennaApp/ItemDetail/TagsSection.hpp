#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <giomm/liststore.h>
#include <gtkmm/gridview.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "KVNCore/Records/ItemTag.hpp"
#include "KavennaApp/ItemDetail/ItemDetailSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/ItemDetail/TagSuggestion.hpp"
#include "KavennaApp/ItemDetail/TagSuggestionScroller.hpp"
#include "KavennaApp/Library/TagGroup.hpp"
#include "KavennaApp/Widgets/HexColor.hpp"
#include "KavennaApp/Widgets/WideOrStackedLayout.hpp"

namespace kvn {

// The block "分類" of the detail pane: the item's domain colour and its tags with their origin,
// each removable; a field to add a manual tag; and a list of the tags other items use, to add
// one with a click. Every change goes through the view model, which saves the item and reloads
// the library; the section keeps only the text being typed and whether the list is open. Tags
// of any length are shown cut to one line. The list of other tags is a grid that makes buttons
// only for the tags in view and reuses them as it scrolls, so a library of thousands of tags
// opens it at once; a refresh changes only the part of its model that changed. Main thread only.
class TagsSection : public ItemDetailSection {
 public:
  explicit TagsSection(const ItemDetailServices& services);

  void update(const ItemDetailContext& context) override;

  // Takes the typed name, empties the field, and asks the view model to add it (the view model
  // trims it and ignores a blank or duplicate name).
  void addTag();
  // Opens or closes the list of the library's other tags.
  void toggleExistingTags();

  // The library's tags the item does not have, in the library's order (most used first).
  static std::vector<TagGroup> suggestions(const std::vector<TagGroup>& libraryTags,
                                           const std::vector<ItemTag>& itemTags);

  // For tests.
  Gtk::Entry& nameField() { return field_; }
  Gtk::Button& addButton() { return addButton_; }
  Gtk::Button& existingTagsButton() { return existingButton_; }
  Gtk::Box& tagList() { return tagList_; }
  Gtk::Label& emptyLabel() { return empty_; }
  Gtk::GridView& suggestionGrid() { return suggestionGrid_; }
  TagSuggestionScroller& suggestionScroller() { return suggestionScroller_; }
  // The tags the grid offers, in order.
  const Glib::RefPtr<Gio::ListStore<TagSuggestion>>& suggestionModel() const {
    return suggestionStore_;
  }
  Gtk::Label& noSuggestionsLabel() { return noSuggestions_; }
  Gtk::DrawingArea& colorDot() { return colorDot_; }
  bool showingExistingTags() const { return showingExistingTags_; }
  // The remove button of the tag row at `index`, or null.
  Gtk::Button* removeButton(std::size_t index);

 private:
  void rebuildTags();
  void buildSuggestionGrid();
  void showSuggestions();
  // Makes the grid's model hold `left`, replacing only the run between their common beginning
  // and end.
  void spliceSuggestions(const std::vector<TagGroup>& left);
  void updateAddButton();

  ItemDetailServices services_;
  LibraryViewModel* viewModel_ = nullptr;
  std::string itemID_;
  std::vector<ItemTag> tags_;
  bool tagsShown_ = false;
  std::optional<HexColor> color_;
  bool showingExistingTags_ = false;

  Gtk::Label heading_;
  Gtk::Box inner_;
  Gtk::Box headerRow_;
  Gtk::Label tagsTitle_;
  Gtk::DrawingArea colorDot_;
  Gtk::Label empty_;
  Gtk::Box tagList_;
  std::vector<Gtk::Button*> removeButtons_;
  Gtk::Entry field_;
  Gtk::Button addButton_;
  Gtk::Button existingButton_;
  Gtk::Box existingLabel_;
  Gtk::Image existingChevron_;
  // The field with its button, and the opener of the suggestions beside them or, in a narrow
  // pane, under them. It goes before the controls it lays out.
  WideOrStackedLayout addRow_;
  Gtk::Box suggestionsBox_;
  TagSuggestionScroller suggestionScroller_;
  Gtk::GridView suggestionGrid_;
  Glib::RefPtr<Gio::ListStore<TagSuggestion>> suggestionStore_;
  Glib::RefPtr<Gtk::SignalListItemFactory> suggestionFactory_;
  Gtk::Label noSuggestions_;
};

}  // namespace kvn
