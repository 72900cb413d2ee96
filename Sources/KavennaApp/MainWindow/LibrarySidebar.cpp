/*
 * Shows the view model's scope, counts and tags as rows of one recycled list, and turns clicks,
 * keys and menu choices into view model calls. A click does not restyle rows itself: the resulting
 * property change schedules refresh(), which reads the scope anew and sets counts, marks and tag
 * entries in one pass. The fixed rows are members lent to the list's cells, while tag rows are
 * found by walking the cells that exist at the moment. Renaming and removing a tag begin in the
 * popover's actions, go through a dialog held in a member, and end in one view model call.
 */
#include "KavennaApp/MainWindow/LibrarySidebar.hpp"

#include <algorithm>
#include <utility>

#include <gdkmm/display.h>
#include <gtk/gtk.h>
#include <gdkmm/seat.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/SmartFolderLabel.hpp"
#include "KavennaApp/MainWindow/MainWindowParts.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"
#include "KavennaApp/Widgets/PointingHandCursor.hpp"

namespace kvn {

namespace {

constexpr int rowSpacing = 2;
constexpr int headerSpacing = 4;
constexpr int pickerPadding = 8;
constexpr int pickerBottomPadding = 2;

// The action names join the prefix with a dot in tagMenu(), giving "sidebar.rename-tag". The
// constructor inserts the group under the same prefix, and the menu items find their actions just
// as long as both agree.
constexpr const char* renameTagAction = "rename-tag";
constexpr const char* removeTagAction = "remove-tag";
constexpr const char* actionPrefix = "sidebar";

}  // namespace

// The order of the members in the class matters here: leadingRows() takes the addresses of the
// title, the smart folder rows and the sites row while model_ is being built, so these must be
// declared before model_.
LibrarySidebar::LibrarySidebar(LibraryViewModel& viewModel, UserDefaults& defaults)
    : viewModel_(viewModel),
      defaults_(defaults),
      smartFolderTitle_(KVNLocalization::text("スマートフォルダ")),
      smartFolderRows_(makeSmartFolderRows()),
      sitesRow_(KVNLocalization::text("サイト"), MainWindowSymbols::sites),
      tagHeaderBlock_(Gtk::Orientation::VERTICAL, rowSpacing),
      tagHeader_(Gtk::Orientation::HORIZONTAL, headerSpacing),
      tagHeaderTitle_(KVNLocalization::text("タグ")),
      clearTagFilter_(KVNLocalization::text("解除")),
      matchModePicker_(Gtk::Orientation::HORIZONTAL, 0),
      matchAny_(KVNLocalization::text("いずれか")),
      matchAll_(KVNLocalization::text("すべて")),
      untaggedRow_(KVNLocalization::text("タグなし"), MainWindowSymbols::untagged),
      model_(leadingRows(), tagHeaderBlock_, untaggedRow_),
      actions_(Gio::SimpleActionGroup::create()),
      tagMenuPopover_(std::make_unique<Gtk::PopoverMenu>()),
      refresh_([this] { refresh(); }) {
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  add_css_class(AppTheme::sidebarBackgroundClass);

  MainWindowParts::styleSecondaryCaption(smartFolderTitle_);
  smartFolderTitle_.add_css_class(MainWindowStyle::sidebarHeaderClass);
  smartFolderTitle_.set_xalign(0);
  for (const SmartFolderEntry& entry : smartFolderRows_) {
    // The folder is captured by value, because entry is a reference that ends with the loop.
    entry.row->signal_clicked().connect([this, folder = entry.folder] {
      // The folder alone, without a site or a tag filter. The view model records the scope
      // left and changes nothing when this already is the scope.
      viewModel_.navigate(FolderNavigationState{.selectedFolder = folder,
                                                .isViewingSites = false,
                                                .selectedDomain = std::nullopt,
                                                .selectedTags = {},
                                                .untaggedOnly = false});
    });
  }
  sitesRow_.signal_clicked().connect([this] { viewModel_.selectSitesOverview(); });
  buildTagHeader();
  untaggedRow_.set_tooltip_text(
      KVNLocalization::text("タグが1つも付いていないアイテムだけを表示します"));
  untaggedRow_.signal_clicked().connect([this] { viewModel_.toggleUntaggedFilter(); });
  buildList();

  // The action takes a string, the tag's name, which the menu item carries as its target. One
  // action thus serves all tags.
  auto renameAction = Gio::SimpleAction::create(renameTagAction, Glib::VARIANT_TYPE_STRING);
  renameAction->signal_activate().connect([this](const Glib::VariantBase& parameter) {
    const std::string name =
        Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
    // The prompt runs after the menu's action has returned and the menu has closed.
    Glib::signal_idle().connect_once([this, name] { promptForTagRename(name); });
  });
  auto removeAction = Gio::SimpleAction::create(removeTagAction, Glib::VARIANT_TYPE_STRING);
  removeAction->signal_activate().connect([this](const Glib::VariantBase& parameter) {
    confirmTagRemoval(
        Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get());
  });
  actions_->add_action(renameAction);
  actions_->add_action(removeAction);
  // The popover is a child of the sidebar, so its menu items find this group by walking up the
  // widget tree.
  insert_action_group(actionPrefix, actions_);

  // The keyboard's way to a tag's menu: the Menu key, or Shift+F10, on a focused tag row.
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) {
        const bool shift =
            (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
        // Plain F10 is let through. The modifier state is masked first, so Caps Lock or another
        // modifier held along with Shift+F10 does not matter.
        if (keyval != GDK_KEY_Menu && !(keyval == GDK_KEY_F10 && shift)) return false;
        Gtk::Root* root = get_root();
        const Gtk::Widget* focused = root ? root->get_focus() : nullptr;
        // The focused widget is compared with the rows now in cells. The entry is read after
        // tagRow() has returned a row, since a cell may be unbound or show a fixed row.
        for (SidebarCell* cell : cells()) {
          const SidebarRow* row = cell->tagRow();
          if (row && row == focused) {
            popupTagMenu(cell->entry()->tag().name);
            return true;
          }
        }
        // Not handled, so the key goes on to other handlers.
        return false;
      },
      false);
  add_controller(keys);

  // set_parent() makes the popover a child outside the scrolled window's own layout, so the
  // destructor has to undo it with unparent().
  tagMenuPopover_->set_parent(*this);
  tagMenuPopover_->set_has_arrow(false);
  tagMenuPopover_->set_halign(Gtk::Align::START);

  using Property = LibraryViewModel::Property;
  // These are the view model properties the rows are drawn from. If refresh() comes to depend on a
  // further one, it must be added here, or its change leaves the rows as they were.
  propertyChanged_ = refresh_.scheduleOnChangesOf(
      viewModel_, {Property::items, Property::selectedFolder, Property::isViewingSites,
                   Property::selectedDomain, Property::selectedTags, Property::untaggedOnly,
                   Property::tagFilterMatchAll});
  // Fills the rows from the present state, without waiting for a first change.
  refresh();
}

LibrarySidebar::~LibrarySidebar() {
  // Cut first, so that no change of the view model can schedule a refresh while the rest is taken
  // down.
  propertyChanged_.disconnect();
  tagMenuPopover_->unparent();
  // The cells give back the fixed rows before the list and the rows go.
  for (SidebarCell* cell : cells()) cell->unbind();
  // Taking the model away makes the list let go of its items while the factory, the rows and the
  // model still exist. The factory's unbind handler may then reach cells already unbound above, so
  // unbinding has to bear being repeated.
  list_.set_model({});
}

// The order of allCases becomes the order on screen. Each row sits behind a unique_ptr, so its
// address stays the same when the vector grows or is moved, which the raw pointers from
// leadingRows() rely on.
std::vector<LibrarySidebar::SmartFolderEntry> LibrarySidebar::makeSmartFolderRows() {
  std::vector<SmartFolderEntry> rows;
  for (const SmartFolder& folder : SmartFolder::allCases) {
    rows.push_back(SmartFolderEntry{
        .folder = folder,
        .row = std::make_unique<SidebarRow>(SmartFolderLabel::label(folder), symbolName(folder))});
  }
  return rows;
}

// The pointers own nothing; the rows stay with the sidebar. The order is top to bottom: with seven
// smart folders this gives nine widgets, the title, seven folder rows and the sites row.
std::vector<Gtk::Widget*> LibrarySidebar::leadingRows() {
  std::vector<Gtk::Widget*> rows{&smartFolderTitle_};
  for (const SmartFolderEntry& entry : smartFolderRows_) rows.push_back(entry.row.get());
  rows.push_back(&sitesRow_);
  return rows;
}

void LibrarySidebar::buildList() {
  // Setup makes an empty cell once, bind gives it the entry to show, and unbind takes the entry
  // back, so that the same cell can serve another entry after scrolling.
  factory_ = Gtk::SignalListItemFactory::create();
  factory_->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    // The rows draw their own selected look and take their own clicks and focus.
    listItem->set_selectable(false);
    listItem->set_activatable(false);
    // The callbacks receive the tag's name when they are called, so a cell that moves on to
    // another tag needs no new ones.
    auto* cell = Gtk::make_managed<SidebarCell>(SidebarCell::Actions{
        .clickTag = [this](const std::string& name) { activateTag(name, controlKeyHeld()); },
        .openTagMenu = [this](const std::string& name) { popupTagMenu(name); },
    });
    listItem->set_child(*cell);
  });
  factory_->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    if (auto* cell = dynamic_cast<SidebarCell*>(listItem->get_child())) {
      cell->bind(std::dynamic_pointer_cast<SidebarEntry>(listItem->get_item()));
    }
  });
  factory_->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    if (auto* cell = dynamic_cast<SidebarCell*>(listItem->get_child())) cell->unbind();
  });
  list_.set_factory(factory_);
  // NoSelection keeps the list from marking a row of its own: the marks come from the view model's
  // scope through refresh().
  list_.set_model(Gtk::NoSelection::create(model_.list()));
  set_child(list_);
}

const char* LibrarySidebar::symbolName(SmartFolder folder) {
  // There is no default branch, so a compiler that warns about unhandled enum cases can point out
  // a new folder. The return after the switch covers a value outside the listed cases.
  switch (folder.caseValue()) {
    case SmartFolder::Case::recent: return "x-office-calendar-symbolic";
    case SmartFolder::Case::all: return "view-grid-symbolic";
    case SmartFolder::Case::frequent: return "view-dual-symbolic";
    case SmartFolder::Case::captureWaiting: return "camera-photo-symbolic";
    case SmartFolder::Case::reminderSet: return "alarm-symbolic";
    case SmartFolder::Case::stale: return "task-past-due-symbolic";
    case SmartFolder::Case::failed: return "dialog-warning-symbolic";
  }
  return "folder-symbolic";
}

void LibrarySidebar::buildTagHeader() {
  tagHeader_.add_css_class(MainWindowStyle::sidebarHeaderClass);
  tagHeader_.set_tooltip_text(KVNLocalization::text(
      "クリックで1つのタグに絞り込み、Ctrl+クリックで複数選択へ追加・解除します。複数選択時は「いずれか / "
      "すべて」で絞り込み方法を切り替えられます"));

  // Chevron, title and count go into one box inside the button, so a click on each of them folds
  // the section.
  auto* headerLabel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, headerSpacing);
  chevron_.add_css_class(MainWindowStyle::caption2Class);
  chevron_.add_css_class(AppTheme::tertiaryTextClass);
  gtk_accessible_update_state(GTK_ACCESSIBLE(chevron_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                              -1);
  headerLabel->append(chevron_);
  MainWindowParts::styleSecondaryCaption(tagHeaderTitle_);
  headerLabel->append(tagHeaderTitle_);
  tagHeaderCount_.add_css_class(MainWindowStyle::caption2Class);
  tagHeaderCount_.add_css_class(AppTheme::secondaryTextClass);
  headerLabel->append(tagHeaderCount_);
  tagHeaderButton_.set_child(*headerLabel);
  tagHeaderButton_.add_css_class("kvn-sidebar-header-button");
  tagHeaderButton_.set_has_frame(false);
  tagHeaderButton_.set_focus_on_click(false);
  tagHeaderButton_.set_hexpand(true);
  pointingHandCursor(tagHeaderButton_, true);
  // The state is read at the time of the click, not when connecting, so the handler toggles
  // whatever the settings hold by then.
  tagHeaderButton_.signal_clicked().connect([this] { setTagsExpanded(!tagsExpanded()); });
  tagHeader_.append(tagHeaderButton_);

  clearTagFilter_.add_css_class(MainWindowStyle::caption2Class);
  clearTagFilter_.add_css_class("kvn-sidebar-header-button");
  clearTagFilter_.set_has_frame(false);
  clearTagFilter_.set_focus_on_click(false);
  clearTagFilter_.set_tooltip_text(KVNLocalization::text("タグの絞り込みをすべて解除します"));
  clearTagFilter_.signal_clicked().connect([this] { viewModel_.clearTagFilter(); });
  tagHeader_.append(clearTagFilter_);
  tagHeaderBlock_.append(tagHeader_);

  matchModePicker_.add_css_class("linked");
  // Equal widths for both halves, whatever the lengths of the translated labels.
  matchModePicker_.set_homogeneous(true);
  matchModePicker_.set_margin_start(pickerPadding);
  matchModePicker_.set_margin_end(pickerPadding);
  matchModePicker_.set_margin_bottom(pickerBottomPadding);
  matchModePicker_.set_tooltip_text(KVNLocalization::text(
      "選択した複数タグを「いずれか含む」か「すべて含む」かで絞り込みます"));
  for (Gtk::ToggleButton* choice : {&matchAny_, &matchAll_}) {
    choice->add_css_class(MainWindowStyle::caption2Class);
    choice->set_focus_on_click(false);
    matchModePicker_.append(*choice);
  }
  // Grouping makes the two exclusive: turning one on turns the other off.
  matchAll_.set_group(matchAny_);
  // Both buttons emit toggled on a switch, so each handler acts just when its own button became
  // active. Going from any to all, matchAny_ toggles to inactive and does nothing, and matchAll_
  // toggles to active and calls setTagFilterMatchAll(true), so the view model is called once.
  matchAny_.signal_toggled().connect([this] {
    if (!updatingPicker_ && matchAny_.get_active()) viewModel_.setTagFilterMatchAll(false);
  });
  matchAll_.signal_toggled().connect([this] {
    if (!updatingPicker_ && matchAll_.get_active()) viewModel_.setTagFilterMatchAll(true);
  });
  tagHeaderBlock_.append(matchModePicker_);
}

// The settings are the single place for this state. Until a value has been stored, the default
// applies.
bool LibrarySidebar::tagsExpanded() const {
  return defaults_.boolean(AppSettings::sidebarTagsExpandedKey)
      .value_or(AppSettings::defaultSidebarTagsExpanded);
}

// The setting is not a view model property, so no change signal leads to refresh(); it has to be
// scheduled here.
void LibrarySidebar::setTagsExpanded(bool expanded) {
  defaults_.setBoolean(AppSettings::sidebarTagsExpandedKey, expanded);
  refresh_.schedule();
}

void LibrarySidebar::refresh() {
  // One copy of the scope serves the whole pass, so the marks on the different rows agree with
  // each other.
  const FolderNavigationState scope = viewModel_.currentFolderNavigationState();
  // Until the library's first load is published the counts are not known: the rows show none
  // rather than telling a returning user that the library is empty.
  const bool loaded = viewModel_.hasLoaded();
  const auto showCount = [loaded](SidebarRow& row, std::int64_t count) {
    if (loaded) {
      row.setCount(count);
    } else {
      row.clearCount();
    }
  };
  for (const SmartFolderEntry& entry : smartFolderRows_) {
    // The folder's mark and the sites row's mark below are worked out separately: a folder gives
    // up its mark while a site is selected or the site overview is open, even if it is still the
    // scope's folder.
    showCount(*entry.row, viewModel_.itemCount(entry.folder));
    // Selected by the folder alone: a tag filter on top of the folder keeps the mark.
    entry.row->setSelected(scope.selectedFolder == entry.folder && !scope.selectedDomain &&
                           !scope.isViewingSites);
  }
  showCount(sitesRow_, static_cast<std::int64_t>(viewModel_.sitesInLibrary()->size()));
  sitesRow_.setSelected(viewModel_.isInSiteContext());

  const TagGroupList tags = viewModel_.tagsInLibrary();
  const bool expanded = tagsExpanded();
  // A library without tags shows nothing of the section, whatever the filter says.
  if (!tags->empty()) {
    chevron_.set_from_icon_name(expanded ? MainWindowSymbols::expanded
                                         : MainWindowSymbols::folded);
    tagHeaderCount_.set_text(std::to_string(tags->size()));
    // Also shown for the untagged filter, which leaves selectedTags empty but is cleared by the
    // same button.
    clearTagFilter_.set_visible(!scope.selectedTags.empty() || scope.untaggedOnly);

    // With one tag selected, any and all give the same items, so the switch appears from two tags
    // on, and just while the section is open.
    matchModePicker_.set_visible(expanded && scope.selectedTags.size() >= 2);
    // set_active() emits toggled before it returns, so it is enough to hold the flag around this
    // one call. Without it, showing the state would write it back to the view model.
    updatingPicker_ = true;
    (viewModel_.tagFilterMatchAll() ? matchAll_ : matchAny_).set_active(true);
    updatingPicker_ = false;

    untaggedRow_.setCount(viewModel_.untaggedItemCount());
    untaggedRow_.setSelected(scope.untaggedOnly);
    untaggedRow_.setSymbolAccented(scope.untaggedOnly);
  }
  // The tag entries follow the library while the section is folded too: without rows in view
  // that costs a comparison per tag, and opening the section is then one splice.
  model_.setTags(*tags, scope.selectedTags);
  // Comes after the entries are updated, so a section that opens now lists the current tags and
  // not the previous ones.
  model_.showTagSection(!tags->empty(), expanded);
}

std::vector<SidebarCell*> LibrarySidebar::cells() {
  // The list's children are its cells, each holding one of the children the factory made.
  std::vector<SidebarCell*> found;
  // A cell is looked for one level below each list child. Children holding something else, or
  // nothing, fail the cast and are left out.
  for (Gtk::Widget* item = list_.get_first_child(); item; item = item->get_next_sibling()) {
    if (auto* cell = dynamic_cast<SidebarCell*>(item->get_first_child())) found.push_back(cell);
  }
  return found;
}

SidebarRow& LibrarySidebar::smartFolderRow(SmartFolder folder) {
  for (const SmartFolderEntry& entry : smartFolderRows_) {
    if (entry.folder == folder) return *entry.row;
  }
  // A folder without a row falls back to the first one, so the reference is valid as long as there
  // is at least one smart folder.
  return *smartFolderRows_.front().row;
}

SidebarRow* LibrarySidebar::untaggedRow() {
  return model_.listsTags() ? &untaggedRow_ : nullptr;
}

SidebarRow* LibrarySidebar::tagRow(const std::string& name) {
  if (!model_.listsTags()) return nullptr;
  // Searches the existing cells, not the library's tags, so a tag scrolled far out of view is not
  // found even though the section lists it.
  for (SidebarCell* cell : cells()) {
    SidebarRow* row = cell->tagRow();
    if (row && cell->entry()->tag().name == name) return row;
  }
  return nullptr;
}

void LibrarySidebar::scrollToTag(const std::string& name) {
  // A name the model does not list has no position, and the call then does nothing.
  if (const std::optional<unsigned> position = model_.tagPosition(name)) {
    // The list view's own action takes an unsigned 32-bit position in the whole model, in which
    // the fixed rows count too.
    list_.activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(*position));
  }
}

bool LibrarySidebar::controlKeyHeld() const {
  // The keys held at the moment of the click, read from the keyboard itself: the click's
  // own event is not at hand in a button's handler.
  const auto display = get_display();
  // Display, seat and keyboard can each be missing. The click then counts as one without Control
  // and selects the tag alone.
  const auto seat = display ? display->get_default_seat() : nullptr;
  const auto keyboard = seat ? seat->get_keyboard() : nullptr;
  if (!keyboard) return false;
  // Masked before comparing, so Shift or Caps Lock held as well does not hide Control.
  return (keyboard->get_modifier_state() & Gdk::ModifierType::CONTROL_MASK) ==
         Gdk::ModifierType::CONTROL_MASK;
}

void LibrarySidebar::activateTag(const std::string& name, bool controlHeld) {
  // Control stands for the other platform's Command key: it adds to the filter or takes out.
  if (controlHeld) {
    viewModel_.toggleTag(name);
  } else {
    viewModel_.selectOnlyTag(name);
  }
}

Glib::RefPtr<Gio::Menu> LibrarySidebar::tagMenu(const std::string& name) {
  // The name travels as a typed string value and not as part of the action's text, so characters
  // that have a meaning in action names need no escaping. Its type must match the string parameter
  // the constructor declared, or the menu items stay disabled.
  const auto target = Glib::Variant<Glib::ustring>::create(name);
  auto menu = Gio::Menu::create();
  auto rename = Gio::MenuItem::create(KVNLocalization::text("タグ名を変更…"), "");
  rename->set_action_and_target(std::string(actionPrefix) + "." + renameTagAction, target);
  menu->append_item(rename);
  auto remove =
      Gio::MenuItem::create(KVNLocalization::text("このタグをすべてのアイテムから削除…"), "");
  remove->set_action_and_target(std::string(actionPrefix) + "." + removeTagAction, target);
  menu->append_item(remove);
  return menu;
}

void LibrarySidebar::popupTagMenu(const std::string& name) {
  SidebarRow* row = tagRow(name);
  // A tag that is out of view, or in a folded section, has no row to point at, so no menu opens.
  if (!row) return;
  // Built anew for each opening, because the tag's name is fixed in the items' targets.
  tagMenuPopover_->set_menu_model(tagMenu(name));
  double x = 0;
  double y = 0;
  // The popover expects its rectangle in the coordinates of its parent, the sidebar, so the row's
  // top left corner is translated first. A row 140 pixels below the sidebar's top at the left edge
  // gives a rectangle starting at 0, 140 with the row's own size.
  row->translate_coordinates(*this, 0, 0, x, y);
  tagMenuPopover_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y),
                                                  row->get_width(), row->get_height()));
  tagMenuPopover_->popup();
}

// Null while the sidebar is not inside a window, so callers have to allow for that.
Gtk::Window* LibrarySidebar::parentWindow() { return dynamic_cast<Gtk::Window*>(get_root()); }

void LibrarySidebar::promptForTagRename(const std::string& name) {
  // An earlier prompt is given up before the new one takes its place, so the member holds one
  // prompt at most.
  releaseLater(renamePrompt_);
  renamePrompt_ = std::make_unique<TagRenamePrompt>(
      parentWindow(), name,
      [this, name](std::optional<std::string> newName) { finishRename(name, std::move(newName)); });
}

void LibrarySidebar::finishRename(const std::string& name, std::optional<std::string> newName) {
  // This runs inside the prompt's own callback, and name refers to the copy that callback holds.
  // The prompt therefore has to stay alive until this call is over, which is why it is not reset
  // directly.
  releaseLater(renamePrompt_);
  // The view model checks the new name, applies it to every item and reports the outcome.
  if (newName) viewModel_.renameTag(name, *newName);
}

void LibrarySidebar::confirmTagRemoval(const std::string& name) {
  releaseLater(removalConfirmation_);
  // The response carries just a button code, so the tag is kept here until finishTagRemoval()
  // takes it out.
  deleteTagTarget_ = name;
  // The false turns markup off, so a tag named "<b>" or "R&D" appears as typed. The true at the
  // end makes the dialog modal.
  removalConfirmation_ = std::make_unique<Gtk::MessageDialog>(
      KVNLocalization::text("タグ「%@」をすべてのアイテムから削除しますか？", {name}), false,
      Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
  Gtk::MessageDialog& dialog = *removalConfirmation_;
  if (Gtk::Window* parent = parentWindow()) dialog.set_transient_for(*parent);
  // Closing the window hides the dialog and leaves its destruction to the unique_ptr that owns it.
  dialog.set_hide_on_close(true);
  dialog.set_secondary_text(
      KVNLocalization::text("アイテム自体は削除されません。タグだけを外します。"));
  keepMessageDialogLinesReadable(dialog);
  dialog.add_button(KVNLocalization::text("キャンセル"), Gtk::ResponseType::CANCEL);
  Gtk::Button* remove = dialog.add_button(KVNLocalization::text("削除"), Gtk::ResponseType::OK);
  remove->add_css_class("destructive-action");
  dialog.set_default_response(Gtk::ResponseType::OK);
  // Anything but OK counts as a refusal, so Cancel and closing the window both leave the tag in
  // place.
  dialog.signal_response().connect(
      [this](int response) { finishTagRemoval(response == Gtk::ResponseType::OK); });
  dialog.present();
}

void LibrarySidebar::finishTagRemoval(bool remove) {
  // Taking the target out of the member makes the answer count once: a second response finds no
  // target and removes nothing.
  const std::optional<std::string> target = std::exchange(deleteTagTarget_, std::nullopt);
  if (removalConfirmation_) removalConfirmation_->hide();
  // The dialog is still emitting its response signal here, so it is handed to releaseLater() and
  // not destroyed on the spot.
  releaseLater(removalConfirmation_);
  // Comes last, so the dialog is hidden and its state cleared before the view model changes the
  // library.
  if (remove && target) viewModel_.removeTagEverywhere(*target);
}

}  // namespace kvn
