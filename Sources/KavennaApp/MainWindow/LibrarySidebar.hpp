#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/togglebutton.h>
#include <sigc++/connection.h>

#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"
#include "KavennaApp/MainWindow/SidebarCell.hpp"
#include "KavennaApp/MainWindow/SidebarListModel.hpp"
#include "KavennaApp/MainWindow/SidebarListView.hpp"
#include "KavennaApp/MainWindow/SidebarRow.hpp"
#include "KavennaApp/MainWindow/TagRenamePrompt.hpp"

namespace kvn {

// The left column of the library window: the seven smart folders with their item counts, the
// row that opens the site overview, and, when the library has tags, a foldable section with a
// row for items without tags, every tag with its count, a switch between items with any or all
// of the selected tags, and a button that clears the tag filter.
//
// Every click is a scope change that the view model carries out; the sidebar keeps no selection
// of its own and marks the rows the view model's scope selects. A plain click on a tag filters on
// that tag alone; a click with Control held adds the tag to the filter or takes it out. A tag's
// context menu renames the tag on every item (after a prompt for the new name) or removes it from
// every item (after a confirmation). Whether the tag section is open is kept in the settings
// under "sidebarTagsExpanded".
//
// Everything scrolls as one list whose rows are recycled: the fixed rows are long-lived widgets
// placed in whichever cell shows them, and tag rows are made only for the entries around the
// scroll position and given other tags as the list scrolls, so a library of thousands of tags
// makes and lays out a bounded number of rows, and a change of the tags is a splice of the tags
// that came or went. Main thread only.
class LibrarySidebar : public Gtk::ScrolledWindow {
 public:
  // Reads the view model and calls its navigation and tag operations; keeps the tag section's
  // state in `defaults`. Both must outlive the sidebar.
  LibrarySidebar(LibraryViewModel& viewModel, UserDefaults& defaults);
  ~LibrarySidebar() override;

  // The symbol of a smart folder's row.
  static const char* symbolName(SmartFolder folder);

  // ---- Accessors for tests and the screenshot tour ----

  SidebarRow& smartFolderRow(SmartFolder folder);
  SidebarRow& sitesRow() { return sitesRow_; }
  // Whether the tag section is shown (the library has tags).
  bool showsTagSection() const { return model_.listsTagSection(); }
  // The section's header: its folding button, the tag count it shows, and the button that
  // clears the tag filter (shown while a tag filter or the untagged filter is on).
  Gtk::Button& tagHeaderButton() { return tagHeaderButton_; }
  std::string tagHeaderCountText() const { return tagHeaderCount_.get_text(); }
  Gtk::Button& clearTagFilterButton() { return clearTagFilter_; }
  // The any/all switch, shown while the section is open and two or more tags are selected.
  Gtk::Box& matchModePicker() { return matchModePicker_; }
  Gtk::ToggleButton& matchAnyButton() { return matchAny_; }
  Gtk::ToggleButton& matchAllButton() { return matchAll_; }
  // The untagged row; null while the section is folded or hidden.
  SidebarRow* untaggedRow();
  // The row showing a tag; null while the section is folded or hidden, when the library has no
  // such tag, or while the tag is out of view and has no row (`scrollToTag` brings it into view).
  SidebarRow* tagRow(const std::string& name);
  // Scrolls the list so that a tag's row is in view, while the section lists the tag.
  void scrollToTag(const std::string& name);
  // The names of the section's tags, top to bottom.
  std::vector<std::string> tagRowNames() const { return model_.tagNames(); }
  // Whether the list holds every row it shows: false while an open section of thousands of
  // tags is still being listed a part a turn.
  bool isUpToDate() const { return !model_.isFilling(); }
  // The list of rows, and its entries (a `SidebarEntry` each).
  Gtk::ListView& list() { return list_; }
  Glib::RefPtr<Gio::ListModel> listModel() const { return model_.list(); }

  // Whether the tag section is open, and opening or folding it as its header does.
  bool tagsExpanded() const;
  void setTagsExpanded(bool expanded);

  // A click on a tag's row; `controlHeld` stands for the Control key held during the click.
  void activateTag(const std::string& name, bool controlHeld);

  // A tag's context menu: "タグ名を変更…" and "このタグをすべてのアイテムから削除…", whose
  // actions ("sidebar.rename-tag" and "sidebar.remove-tag", with the tag's name) belong to the
  // sidebar.
  static Glib::RefPtr<Gio::Menu> tagMenu(const std::string& name);
  // Opens the context menu of a tag's row, as a secondary click on it does.
  void popupTagMenu(const std::string& name);
  Gtk::PopoverMenu& tagMenuPopover() { return *tagMenuPopover_; }

  // The rename prompt while it is shown; null otherwise.
  TagRenamePrompt* renamePrompt() const { return renamePrompt_.get(); }
  // The removal confirmation while it is shown, and the tag it asks about; null and none
  // otherwise.
  Gtk::MessageDialog* removalConfirmation() const { return removalConfirmation_.get(); }
  const std::optional<std::string>& deleteTagTarget() const { return deleteTagTarget_; }

 private:
  struct SmartFolderEntry {
    SmartFolder folder;
    std::unique_ptr<SidebarRow> row;
  };

  static std::vector<SmartFolderEntry> makeSmartFolderRows();
  void buildTagHeader();
  void buildList();
  std::vector<Gtk::Widget*> leadingRows();
  void refresh();
  // The cells the list has made, bound or not.
  std::vector<SidebarCell*> cells();
  bool controlKeyHeld() const;
  Gtk::Window* parentWindow();
  void promptForTagRename(const std::string& name);
  void finishRename(const std::string& name, std::optional<std::string> newName);
  void confirmTagRemoval(const std::string& name);
  void finishTagRemoval(bool remove);

  LibraryViewModel& viewModel_;
  UserDefaults& defaults_;

  // The fixed rows, placed into the list's cells as they come into view.
  Gtk::Label smartFolderTitle_;
  std::vector<SmartFolderEntry> smartFolderRows_;
  SidebarRow sitesRow_;
  Gtk::Box tagHeaderBlock_;
  Gtk::Box tagHeader_;
  Gtk::Button tagHeaderButton_;
  Gtk::Image chevron_;
  Gtk::Label tagHeaderTitle_;
  Gtk::Label tagHeaderCount_;
  Gtk::Button clearTagFilter_;
  Gtk::Box matchModePicker_;
  Gtk::ToggleButton matchAny_;
  Gtk::ToggleButton matchAll_;
  SidebarRow untaggedRow_;
  // Set while the refresh itself moves the any/all switch, whose toggles then call nothing.
  bool updatingPicker_ = false;

  SidebarListModel model_;
  Glib::RefPtr<Gtk::SignalListItemFactory> factory_;
  // After the fixed rows, so that it goes first and lets them go.
  SidebarListView list_;

  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  std::unique_ptr<Gtk::PopoverMenu> tagMenuPopover_;
  std::unique_ptr<TagRenamePrompt> renamePrompt_;
  std::optional<std::string> deleteTagTarget_;
  std::unique_ptr<Gtk::MessageDialog> removalConfirmation_;

  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
