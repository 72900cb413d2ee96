/*
 * Shows the actions for one item: capture, record, export, compare and the removal of a video.
 * update() condenses the context into a State, and rebuild() turns that into four alternative
 * layouts of the same actions, from full titles down to one button with an overflow menu. Apart
 * from the capture button, controls name actions in the "detail" group and pass a small string
 * target such as "0:2"; the handlers decode it and look up the rest in state_ when they run. That
 * is why controls may outlive a change of state, as long as their titles and indices still fit.
 */
#include "KavennaApp/ItemDetail/ItemDetailActionsView.hpp"

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>

#include <charconv>
#include <functional>

#include "KVNCore/Comparison/GenerationComparison.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/DeletionQuestion.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Library/FailureReasonText.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

namespace {

// Gives the menu button its menu when it first opens. The pane lays its actions out in four
// arrangements, each with its own menu buttons; made at once, their popovers would be built and
// destroyed again for every item the user passes on the way to another.
void setMenuOnFirstOpen(Gtk::MenuButton& button, const Glib::RefPtr<Gio::Menu>& menu) {
  // The button holds this function itself, so the reference to it is valid whenever the function
  // runs; the captured RefPtr keeps the menu alive until then.
  button.set_create_popup_func([&button, menu] { button.set_menu_model(menu); });
}

using KVNLocalization::text;

// The name of the bar's action group, as its menus name the actions.
constexpr const char* actionPrefix = "detail";

// Reads "a:b" (or "a") of unsigned decimal numbers.
std::optional<std::size_t> leadingIndex(const std::string& target) {
  // Parsing stops at the first character that is not a digit, so "2:3" gives 2. Text that starts
  // with no digit, such as "all", or a number too large for size_t gives nullopt.
  std::size_t value = 0;
  const auto result = std::from_chars(target.data(), target.data() + target.size(), value);
  if (result.ec != std::errc()) return std::nullopt;
  return value;
}

// "1:gif" gives "gif". Without a colon the result is empty, which leadingIndex() in turn refuses.
std::string afterColon(const std::string& target) {
  const auto colon = target.find(':');
  return colon == std::string::npos ? std::string() : target.substr(colon + 1);
}

// Makes a menu item that activates "detail.<action>" with a string target. The prefix has to be
// the one under which the constructor inserts the action group, or the item finds no action and
// stays off.
Glib::RefPtr<Gio::MenuItem> actionItem(const std::string& label, const std::string& action,
                                       const std::string& target) {
  auto item = Gio::MenuItem::create(label, "");
  item->set_action_and_target(std::string(actionPrefix) + "." + action,
                              Glib::Variant<Glib::ustring>::create(target));
  return item;
}

Gtk::Box& row(int spacing) {
  return *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, spacing);
}

void appendFlexibleSpace(Gtk::Box& box) {
  // An empty box that expands takes the width left over, which keeps the controls before it
  // together at the start of the row.
  auto& space = *Gtk::make_managed<Gtk::Box>();
  space.set_hexpand(true);
  box.append(space);
}

}  // namespace

// Tells update() whether anything this view depends on has changed. A generation is compared just
// by path, capture time and videos, so code that starts to read another of its fields from state_
// must add that field here, or a change to it goes unnoticed.
bool ItemDetailActionsView::State::operator==(const State& other) const {
  const auto sameEntries = [](const auto& a, const auto& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].menuTitle != b[i].menuTitle || a[i].url != b[i].url || a[i].suffix != b[i].suffix) {
        return false;
      }
    }
    return true;
  };
  const auto sameGeneration = [](const std::optional<CaptureGeneration>& a,
                                 const std::optional<CaptureGeneration>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Past the line above, an empty `a` means that both are empty, which counts as equal.
    return !a || (a->path == b->path && a->capturedAt == b->capturedAt && a->videos == b->videos);
  };
  return itemID == other.itemID && url == other.url && title == other.title &&
         lastCaptureFailed == other.lastCaptureFailed && failureReason == other.failureReason &&
         latestPath == other.latestPath && sameGeneration(displayed, other.displayed) &&
         sameEntries(entries, other.entries) && canCompare == other.canCompare;
}

// A looser test than operator==: it ignores what the handlers look up when they run, such as the
// item's ID, URL and paths. Going from a generation with videos 390 and 1280 wide to another with
// the same two widths and the same image titles keeps the controls. Whatever rebuild() newly
// writes into a control must be compared here too, or the old control stays on screen.
bool ItemDetailActionsView::State::showsSameControls(const State& other) const {
  // What rebuild() puts into the controls and their menus: the capture button's title and
  // help, which controls are shown, the export menu's titles and the video menu's widths.
  const auto entryTitles = [](const State& state) {
    std::vector<std::string> titles;
    for (const auto& entry : state.entries) titles.push_back(entry.menuTitle);
    return titles;
  };
  const auto videoWidths = [](const State& state) {
    std::vector<std::int64_t> widths;
    // The video menu is built just for a generation with a path, so one without a path counts as
    // having no videos.
    if (state.displayed && state.displayed->path) {
      for (const VideoAsset& video : state.displayed->videos) widths.push_back(video.width);
    }
    return widths;
  };
  return lastCaptureFailed == other.lastCaptureFailed && failureReason == other.failureReason &&
         latestPath.has_value() == other.latestPath.has_value() &&
         displayed.has_value() == other.displayed.has_value() &&
         entryTitles(*this) == entryTitles(other) && videoWidths(*this) == videoWidths(other) &&
         canCompare == other.canCompare;
}

ItemDetailActionsView::ItemDetailActionsView(const ItemDetailServices& services)
    : ItemDetailSection(Gtk::Orientation::VERTICAL, 16),
      services_(services),
      actions_(Gio::SimpleActionGroup::create()),
      postCapture_(services) {
  ItemDetailStyle::install();
  installActions();
  // Widgets below this one resolve "detail." names through it, in the bar and in the menus alike.
  // The bar itself stays empty until the first update().
  insert_action_group(actionPrefix, actions_);
  bar_.set_hexpand(true);
  append(bar_);
  append(postCapture_);
}

// Collects the images that can be exported, from small to large. Menu targets count positions in
// this result, not in the generation: if the second of three images is refused, the third gets
// index 1.
std::vector<ItemDetailServices::ExportEntry> ItemDetailActionsView::exportEntries(
    const LibraryStore& store, const std::string& itemID, const CaptureGeneration& generation) {
  std::vector<ItemDetailServices::ExportEntry> entries;
  for (const CaptureImageReference& reference : generation.imageReferencesSmallToLarge()) {
    // The try block sits inside the loop, so an exception costs one image and the others are still
    // offered.
    try {
      entries.push_back(ItemDetailServices::ExportEntry{
          .menuTitle = PreviewSource::displayLabel(reference),
          .url = store.imageURL(itemID, reference.path()),
          .suffix = std::string(reference.responsiveWidth().fileSuffix()),
      });
    } catch (const std::exception&) {
      // An image whose name the library refuses is not offered.
    }
  }
  return entries;
}

// A width that the settings know gets their label; any other is written in pixels, so an unknown
// 777 becomes "777px".
std::string ItemDetailActionsView::videoWidthLabel(std::int64_t width, const CaptureWidths& widths) {
  if (const auto found = widths.widthWithPoints(width)) {
    return found->labelWithPoints(width);
  }
  return std::to_string(width) + "px";
}

std::string ItemDetailActionsView::videoLabel(std::int64_t width) const {
  // The widths service is optional. Without it a default CaptureWidths is asked instead.
  return videoWidthLabel(width, services_.captureWidths ? services_.captureWidths() : CaptureWidths{});
}

void ItemDetailActionsView::update(const ItemDetailContext& context) {
  // Just the address is kept, and button handlers use it later, so the view model must stay alive
  // until the next update() replaces it or this view is gone.
  viewModel_ = &context.viewModel;
  const ItemMetadata& item = context.item;
  State state{
      .itemID = item.id,
      .url = item.url,
      .title = item.title,
      .lastCaptureFailed = item.capture.captureStatus == CaptureStatus::failed,
      .failureReason = item.capture.failureReason,
      .canCompare = GenerationComparison::canCompare(item),
  };
  // With no successful generation latestPath stays empty, and recording is then not offered.
  if (const auto latest = item.latestSuccessfulGeneration()) state.latestPath = latest->path;
  if (context.displayGeneration) {
    state.displayed = *context.displayGeneration;
    state.entries = exportEntries(context.viewModel.store(), item.id, *context.displayGeneration);
  }
  // Stands before the early return on purpose: this part is told about each update, even one that
  // leaves the bar's state equal.
  postCapture_.show(context.viewModel, item.id, state.canCompare);
  // The built_ test makes the first update build the controls even if its state equals a default
  // State.
  if (built_ && state == state_) return;
  // The controls read the item, its files and the displayed generation from the state when
  // they act, so a state that differs only there (another generation of the same shape chosen)
  // keeps the controls: building the four arrangements anew costs a frame its styling and layout.
  const bool sameControls = built_ && state.showsSameControls(state_);
  // The old state is needed for the comparison above and rebuild() reads the new one, so this
  // assignment has to stay between the two.
  state_ = std::move(state);
  built_ = true;
  if (!sameControls) rebuild();
}

// Registers the handlers behind the buttons and menu items. It runs once, from the constructor;
// since handlers read state_ when activated, they need no renewal when the item changes.
void ItemDetailActionsView::installActions() {
  const auto add = [this](const char* name, auto handler) {
    // Each action declares a string parameter, even those that ignore it, so one wrapper can
    // unpack the variant for them all. A control must therefore supply a string target to activate
    // any of them.
    actions_->add_action_with_parameter(name, Glib::VARIANT_TYPE_STRING,
                                        [handler](const Glib::VariantBase& value) {
                                          handler(Glib::VariantBase::cast_dynamic<
                                                      Glib::Variant<Glib::ustring>>(value)
                                                      .get()
                                                      .raw());
                                        });
  };
  add("record", [this](const std::string&) {
    if (services_.recordVideo && state_.latestPath) {
      services_.recordVideo(state_.itemID, *state_.latestPath, state_.url);
    }
  });
  add("compare", [this](const std::string&) {
    if (services_.openComparison) services_.openComparison(state_.itemID);
  });
  add("export-image", [this](const std::string& target) { exportImage(target); });
  add("export-video", [this](const std::string& target) { exportVideo(target); });
  // The target is a bare index such as "1"; one that cannot be read is dropped. This action is
  // missing from the list below because it depends on no optional service.
  add("delete-video", [this](const std::string& target) {
    if (const auto index = leadingIndex(target)) deleteVideo(*index);
  });
  // The windows and exports that are not part of this build leave their actions off, so their
  // menu items and buttons are shown off rather than doing nothing.
  const auto enable = [this](const char* name, bool enabled) {
    // Switching an action on or off needs the SimpleAction type, which the general lookup does not
    // return; a name that is not found is passed over.
    auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action(name));
    if (action) action->set_enabled(enabled);
  };
  // The services are tested here once, during construction, so a service filled in afterwards
  // would leave its action off.
  enable("record", static_cast<bool>(services_.recordVideo));
  enable("compare", static_cast<bool>(services_.openComparison));
  enable("export-image", static_cast<bool>(services_.exportImages));
  enable("export-video", static_cast<bool>(services_.exportVideo));
}

// The mode affects just the visible title. Callers give the full title to assistive technology
// separately, so a short one like "録画" loses no meaning there.
Gtk::Widget& ItemDetailActionsView::labelled(const std::string& full,
                                             const std::string& shortTitle, const char* icon,
                                             LabelMode mode) {
  auto& title = *Gtk::make_managed<Gtk::Label>(mode == LabelMode::full ? full : shortTitle);
  title.set_single_line_mode(true);
  return makeSymbolAndTitle(icon, title);
}

Gtk::Button& ItemDetailActionsView::captureButton(LabelMode mode) {
  const bool failed = state_.lastCaptureFailed;
  const std::string full = text(failed ? "確認して再取り込み" : "確認して取り込み");
  auto& button = *Gtk::make_managed<Gtk::Button>();
  button.set_child(labelled(full, text(failed ? "再取り込み" : "確認"), "window-new-symbolic", mode));
  button.add_css_class("suggested-action");
  setAccessibleLabel(button, full);
  std::string help;
  // The help has three cases: no failure explains the capture browser, a failure with a reason
  // gives the advice for that reason, and a failure without one gives a general hint.
  if (!failed) {
    help = text(
        "この URL を開いた取り込みブラウザを表示します。ページを整えてから取り込むと新しい世代として追加されます。");
  } else if (state_.failureReason) {
    help = FailureReasonText::recoveryMessage(*state_.failureReason);
  } else {
    help = text("表示を確認して再取り込みします");
  }
  setQueriedTooltip(button, help);
  // The URL is read at the click rather than captured, because update() can keep this button while
  // the item behind it changes.
  button.signal_clicked().connect([this] {
    if (viewModel_) viewModel_->openItemCapture(state_.url);
  });
  return button;
}

void ItemDetailActionsView::appendCaptureActions(Gtk::Box& box, LabelMode mode) {
  box.append(captureButton(mode));
  // Recording attaches the video to the latest successful generation, so without one the capture
  // button stands alone.
  if (!state_.latestPath) return;
  auto& record = *Gtk::make_managed<Gtk::Button>();
  const std::string full = text("動画を撮る");
  // Its short title says what it does: the video export menu beside it is titled "動画".
  record.set_child(labelled(full, text("録画"), "camera-video-symbolic", mode));
  setQueriedTooltip(record, text("上→下へ自動スクロールする動画を録画し、最新世代に保存します（手動"
                                 "のみ・自動では撮りません）"));
  setAccessibleLabel(record, full);
  // Naming an action instead of connecting a handler lets GTK turn the button off along with the
  // action when there is no recording service.
  record.set_action_name(std::string(actionPrefix) + ".record");
  record.set_action_target_value(Glib::Variant<Glib::ustring>::create(""));
  box.append(record);
}

// Builds the image menu from state_.entries, which must not be empty. Targets read "index:parts",
// so saving the third image in four pieces sends "2:4". With alwaysSubmenus even a single image
// gets a submenu titled with its width, which the overflow menu needs because no tooltip there
// names it.
Glib::RefPtr<Gio::Menu> ItemDetailActionsView::imageExportMenu(bool alwaysSubmenus) const {
  auto menu = Gio::Menu::create();
  const auto commands = [](std::size_t index) {
    auto section = Gio::Menu::create();
    const std::string i = std::to_string(index);
    auto first = Gio::Menu::create();
    first->append_item(actionItem(text("そのまま保存…"), "export-image", i + ":1"));
    auto split = Gio::Menu::create();
    // These bounds and the undivided 1 above match the range that exportImage() accepts; widen
    // both together.
    for (int parts = 2; parts <= 4; ++parts) {
      split->append_item(actionItem(text("%lld分割で保存…", {parts}), "export-image",
                                    i + ":" + std::to_string(parts)));
    }
    section->append_section(first);
    section->append_section(split);
    return section;
  };
  const auto& entries = state_.entries;
  // A single image needs no choice of width, so its commands become the whole menu.
  if (entries.size() == 1 && !alwaysSubmenus) return commands(0);
  auto widths = Gio::Menu::create();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    widths->append_submenu(entries[i].menuTitle, commands(i));
  }
  menu->append_section(widths);
  // Saving everything at once differs from the single commands just when there are two or more
  // images.
  if (entries.size() >= 2) {
    auto all = Gio::Menu::create();
    all->append_item(actionItem(text("すべて保存…（フォルダを選択）"), "export-image", "all"));
    menu->append_section(all);
  }
  return menu;
}

// Reads state_.displayed without a test, so callers check first that a generation is shown. The
// second video's items send "1:mp4" and "1:gif" for export and "1" for removal.
Glib::RefPtr<Gio::Menu> ItemDetailActionsView::videoExportMenu() const {
  auto menu = Gio::Menu::create();
  const auto& videos = state_.displayed->videos;
  for (std::size_t i = 0; i < videos.size(); ++i) {
    const std::string index = std::to_string(i);
    auto exports = Gio::Menu::create();
    exports->append_item(actionItem(text("MP4 を書き出す…"), "export-video", index + ":mp4"));
    exports->append_item(
        actionItem(text("GIF（幅600・10fps・軽量）を書き出す…"), "export-video", index + ":gif"));
    auto removal = Gio::Menu::create();
    removal->append_item(actionItem(text("削除"), "delete-video", index));
    auto video = Gio::Menu::create();
    video->append_section(exports);
    video->append_section(removal);
    menu->append_submenu(videoLabel(videos[i].width), video);
  }
  return menu;
}

// Appends up to three controls, and possibly none, which rebuild() checks for its second row.
void ItemDetailActionsView::appendSecondaryActions(Gtk::Box& box, LabelMode mode) {
  const auto menuButton = [&](const std::string& full, const std::string& shortTitle,
                              const char* icon, const Glib::RefPtr<Gio::Menu>& menu,
                              const std::string& help, bool live) {
    auto& button = *Gtk::make_managed<Gtk::MenuButton>();
    button.set_child(labelled(full, shortTitle, icon, mode));
    setMenuOnFirstOpen(button, menu);
    setQueriedTooltip(button, help);
    setAccessibleLabel(button, full);
    // A menu button has no action of its own to follow, so its sensitivity is set by hand from the
    // service behind its items.
    button.set_sensitive(live);
    box.append(button);
  };
  const auto& entries = state_.entries;
  if (state_.displayed && !entries.empty()) {
    const std::string help =
        entries.size() == 1 ? text("%@ の PNG を保存します", {entries.front().menuTitle})
                            : text("表示中の世代の PNG を幅ごと、またはまとめて保存します");
    menuButton(text("画像を書き出し"), text("書き出し"), "document-save-symbolic",
               imageExportMenu(false), help, static_cast<bool>(services_.exportImages));
  }
  // A path is required because removal identifies the generation by it.
  if (state_.displayed && state_.displayed->path && !state_.displayed->videos.empty()) {
    // Deleting a video is always possible, so the menu is live even without the exports.
    menuButton(text("動画を書き出し"), text("動画"), "video-x-generic-symbolic", videoExportMenu(),
               text("保存済みスクロール動画を MP4 / GIF で書き出すか、世代から削除します"), true);
  }
  if (state_.canCompare) {
    auto& compare = *Gtk::make_managed<Gtk::Button>();
    const std::string full = text("世代を比較");
    compare.set_child(labelled(full, text("比較"), "view-dual-symbolic", mode));
    setQueriedTooltip(compare, text("最新の成功世代と前の成功世代を比較します"));
    setAccessibleLabel(compare, full);
    compare.set_action_name(std::string(actionPrefix) + ".compare");
    compare.set_action_target_value(Glib::Variant<Glib::ustring>::create(""));
    box.append(compare);
  }
}

// A displayed generation counts here even when it has neither images nor videos to offer;
// rebuild() then leaves the overflow button insensitive.
bool ItemDetailActionsView::hasOverflowActions() const {
  return state_.latestPath.has_value() || state_.displayed.has_value() || state_.canCompare;
}

// Replaces the whole bar from state_. The order of the pushes is a contract: full titles at 0,
// short titles at 1, two rows at 2 and the compact form at 3, as shownArrangement() and controls()
// convert between index and Arrangement.
void ItemDetailActionsView::rebuild() {
  // The bar is cleared first, while its boxes still exist; arrangements_ owns them, and clearing
  // it destroys them.
  bar_.clear();
  arrangements_.clear();
  // A GTK widget has one parent, so each arrangement gets its own set of buttons rather than
  // sharing them.
  for (LabelMode mode : {LabelMode::full, LabelMode::short_}) {
    auto single = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    appendCaptureActions(*single, mode);
    appendSecondaryActions(*single, mode);
    appendFlexibleSpace(*single);
    arrangements_.push_back(std::move(single));
  }
  auto rows = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  Gtk::Box& first = row(8);
  appendCaptureActions(first, LabelMode::short_);
  appendFlexibleSpace(first);
  rows->append(first);
  Gtk::Box& second = row(8);
  appendSecondaryActions(second, LabelMode::short_);
  // The test must precede the flexible space, which would itself count as a child and leave an
  // empty second row.
  if (second.get_first_child()) {
    appendFlexibleSpace(second);
    rows->append(second);
  }
  arrangements_.push_back(std::move(rows));

  auto compact = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  compact->append(captureButton(LabelMode::full));
  if (hasOverflowActions()) {
    auto menu = Gio::Menu::create();
    // Becomes true once one item in the menu can do something. Removing a video needs no service,
    // so a video submenu is enough by itself.
    bool live = false;
    if (state_.latestPath) {
      menu->append_item(actionItem(text("動画を撮る"), "record", ""));
      live = live || static_cast<bool>(services_.recordVideo);
    }
    if (state_.displayed && !state_.entries.empty()) {
      menu->append_submenu(text("画像を書き出し"), imageExportMenu(true));
      live = live || static_cast<bool>(services_.exportImages);
    }
    if (state_.displayed && state_.displayed->path && !state_.displayed->videos.empty()) {
      menu->append_submenu(text("動画を書き出し"), videoExportMenu());
      live = true;
    }
    if (state_.canCompare) {
      menu->append_item(actionItem(text("世代を比較"), "compare", ""));
      live = live || static_cast<bool>(services_.openComparison);
    }
    auto& overflow = *Gtk::make_managed<Gtk::MenuButton>();
    auto& title = *Gtk::make_managed<Gtk::Label>(text("その他"));
    title.set_single_line_mode(true);
    overflow.set_child(makeSymbolAndTitle("view-more-symbolic", title));
    setMenuOnFirstOpen(overflow, menu);
    setQueriedTooltip(overflow, text("動画・書き出し・比較の操作"));
    setAccessibleLabel(overflow, text("その他"));
    // A menu whose every item is off would open and do nothing.
    overflow.set_sensitive(live);
    compact->append(overflow);
  }
  appendFlexibleSpace(*compact);
  arrangements_.push_back(std::move(compact));
  // The bar receives references in push order while arrangements_ keeps ownership.
  for (const auto& arrangement : arrangements_) bar_.append(*arrangement);
}

ItemDetailActionsView::Arrangement ItemDetailActionsView::shownArrangement() const {
  // The cast holds only while the enumerators follow the order in which rebuild() pushes the
  // arrangements.
  return static_cast<Arrangement>(bar_.shownIndex());
}

// Lists the buttons of one arrangement in layout order, shown or not. Before the first rebuild()
// there are no arrangements and the result is empty.
std::vector<Gtk::Widget*> ItemDetailActionsView::controls(Arrangement arrangement) {
  std::vector<Gtk::Widget*> found;
  const auto index = static_cast<std::size_t>(arrangement);
  if (index >= arrangements_.size()) return found;
  const std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    // In GTK 4 a MenuButton is not a Button, hence the two casts. The walk stops at a match
    // because a menu button contains a toggle button that would otherwise be listed as well.
    if (dynamic_cast<Gtk::Button*>(&widget) || dynamic_cast<Gtk::MenuButton*>(&widget)) {
      found.push_back(&widget);
      return;
    }
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
      walk(*child);
    }
  };
  walk(*arrangements_[index]);
  return found;
}

void ItemDetailActionsView::exportImage(const std::string& target) {
  if (!services_.exportImages || !state_.displayed) return;
  // Tested before any parsing, since "all" holds no number. The final 1 means that each image is
  // saved undivided.
  if (target == "all") {
    services_.exportImages(state_.itemID, state_.entries, *state_.displayed, 1);
    return;
  }
  const auto index = leadingIndex(target);
  const auto parts = leadingIndex(afterColon(target));
  // "1:3" exports the second image in three parts. A target without a colon, a part count such as
  // 5 or an index beyond the entries is ignored.
  if (!index || !parts || *index >= state_.entries.size() || *parts < 1 || *parts > 4) return;
  services_.exportImages(state_.itemID, {state_.entries[*index]}, *state_.displayed,
                         static_cast<int>(*parts));
}

void ItemDetailActionsView::exportVideo(const std::string& target) {
  if (!services_.exportVideo || !state_.displayed) return;
  const auto index = leadingIndex(target);
  if (!index || *index >= state_.displayed->videos.size()) return;
  // "0:gif" asks for the first video as GIF; any other suffix, "mp4" included, passes false.
  services_.exportVideo(state_.itemID, state_.displayed->videos[*index], afterColon(target) == "gif");
}

// Asks before removing a video of the displayed generation. A stale index, or a generation without
// a path, ends here without a question.
void ItemDetailActionsView::deleteVideo(std::size_t index) {
  if (!viewModel_ || !state_.displayed || !state_.displayed->path ||
      index >= state_.displayed->videos.size()) {
    return;
  }
  // Copies are taken because update() may replace state_ while the question is open. The answer
  // then still applies to the video that was asked about, found by generation path and width
  // rather than by index.
  const VideoAsset video = state_.displayed->videos[index];
  const std::string generationPath = *state_.displayed->path;
  const std::string itemID = state_.itemID;
  // The view owns the question, so it goes with its answer (or with the view) and never
  // outlives both.
  DeletionQuestion::close(videoQuestion_);
  // A question still open from an earlier request is closed before this one takes its place, so
  // the view holds one at a time.
  videoQuestion_ =
      DeletionQuestion::forVideo(videoLabel(video.width), state_.displayed->capturedAt)
          .present(dynamic_cast<Gtk::Window*>(get_root()),
                   [this, itemID, generationPath, width = video.width](bool confirmed) {
                     DeletionQuestion::close(videoQuestion_);
                     if (confirmed) viewModel_->removeVideo(itemID, generationPath, width);
                   });
}

}  // namespace kvn
