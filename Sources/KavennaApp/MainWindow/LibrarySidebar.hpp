#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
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
#include <gtkmm/togglebutton.h>
#include <sigc++/connection.h>

#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"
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
// under "sidebarTagsExpanded". Main thread only.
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
  SidebarRow& sitesRow() { return *sitesRow_; }
  // Whether the tag section is shown (the library has tags).
  bool showsTagSection() const { return tagSection_.get_visible(); }
  // The section's header: its folding button, the tag count it shows, and the button that
  // clears the tag filter (shown while a tag filter or the untagged filter is on).
  Gtk::Button& tagHeaderButton() { return tagHeaderButton_; }
  std::string tagHeaderCountText() const { return tagHeaderCount_.get_text(); }
  Gtk::Button& clearTagFilterButton() { return clearTagFilter_; }
  // The any/all switch, shown while the section is open and two or more tags are selected.
  Gtk::Box& matchModePicker() { return matchModePicker_; }
  Gtk::ToggleButton& matchAnyButton() { return matchAny_; }
  Gtk::ToggleButton& matchAllButton() { return matchAll_; }
  // The untagged row and a tag's row; null while the section is folded or hidden, or when the
  // library has no such tag.
  SidebarRow* untaggedRow();
  SidebarRow* tagRow(const std::string& name);
  // The names of the tag rows, top to bottom.
  std::vector<std::string> tagRowNames() const;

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
    SidebarRow* row = nullptr;
  };

  void buildTagSection();
  void refresh();
  void rebuildTagRows();
  void updateTagRow(SidebarRow& row, bool selected) const;
  void addTagRow(const std::string& name, std::int64_t count);
  bool controlKeyHeld() const;
  Gtk::Window* parentWindow();
  void promptForTagRename(const std::string& name);
  void finishRename(const std::string& name, std::optional<std::string> newName);
  void confirmTagRemoval(const std::string& name);
  void finishTagRemoval(bool remove);

  LibraryViewModel& viewModel_;
  UserDefaults& defaults_;
  Gtk::Box content_;
  std::vector<SmartFolderEntry> smartFolderRows_;
  SidebarRow* sitesRow_ = nullptr;

  Gtk::Box tagSection_;
  Gtk::Box tagHeader_;
  Gtk::Button tagHeaderButton_;
  Gtk::Image chevron_;
  Gtk::Label tagHeaderTitle_;
  Gtk::Label tagHeaderCount_;
  Gtk::Button clearTagFilter_;
  Gtk::Box matchModePicker_;
  Gtk::ToggleButton matchAny_;
  Gtk::ToggleButton matchAll_;
  SidebarRow* untaggedRow_ = nullptr;
  Gtk::Box tagRows_;
  // The tag list the rows were built from, and each row by its tag's name.
  TagGroupList shownTags_;
  std::map<std::string, SidebarRow*, std::less<>> tagRowsByName_;
  std::set<std::string> shownSelectedTags_;
  // Set while the refresh itself moves the any/all switch, whose toggles then call nothing.
  bool updatingPicker_ = false;

  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  std::unique_ptr<Gtk::PopoverMenu> tagMenuPopover_;
  std::unique_ptr<TagRenamePrompt> renamePrompt_;
  std::optional<std::string> deleteTagTarget_;
  std::unique_ptr<Gtk::MessageDialog> removalConfirmation_;

  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
