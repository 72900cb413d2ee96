/*
 * Shows where the library is stored and how large it is, and lets the user move it or return to
 * the default. A change runs from changeLocation() through the folder chooser, continueChange(),
 * the confirmation and startRelocation(), which copies on a worker thread and stores the new
 * location back in the main context. The answers to the dialogs and the results of the threads
 * check alive_ before they touch the section, which may be gone by then. working_ keeps a second
 * change or a reset out while a copy runs.
 */
#include "KavennaApp/Settings/LibraryLocationSection.hpp"

#include <sys/stat.h>

#include <array>
#include <thread>
#include <utility>

#include <gio/gio.h>

#include "KVNCore/Storage/CloudSyncDetector.hpp"
#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNCore/Storage/LibraryUsage.hpp"
#include "KVNCore/Storage/RealHomeDirectory.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Session/DesktopLauncher.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"

namespace kvn {

namespace fs = std::filesystem;
using KVNLocalization::text;

namespace {

// The thresholds offered for the start-up size warning, in GB; 0 switches it off.
constexpr std::array<std::int64_t, 7> capacityWarningChoices = {0, 1, 5, 10, 20, 50, 100};
// The gap between the buttons of the location row, across and between lines.
constexpr int buttonSpacing = 8;
// The picker's width, wide enough for "100 GB" and "オフ" with the drop-down arrow.
constexpr int capacityPickerWidth = 160;
// The current path wraps to at most this many lines; longer paths are shortened in the middle,
// where the folder names matter least.
constexpr int currentPathLines = 2;

std::vector<SettingsPicker<std::int64_t>::Option> capacityOptions() {
  std::vector<SettingsPicker<std::int64_t>::Option> options;
  for (const std::int64_t gigabytes : capacityWarningChoices) {
    // The number stays the option's value and only the title differs: 0 is shown as "オフ", 5 as "5
    // GB".
    options.push_back({gigabytes == 0 ? text("オフ") : text("%lld GB", {gigabytes}), gigabytes});
  }
  return options;
}

// A path as the label shows it: a file name that is not UTF-8 is shown with replacement
// characters, as the toolkit takes UTF-8 text only.
std::string displayName(const fs::path& path) {
  // GLib returns a newly allocated string, which the smart pointer owns from here on.
  const GCharPtr name(g_filename_display_name(path.c_str()));
  return name ? std::string(name.get()) : std::string();
}

// Rethrows the stored exception to sort it by type; `error` must not be null. The relocation
// failure is caught first, so that its own description is used even if it is a std::exception as
// well.
std::string failureDescription(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const LibraryRelocationService::Failure& failure) {
    return failure.description();
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return "unknown error";
  }
}

// Stores a finished change for the next launch: the folder's bookmark, then its path. When the
// path is not stored, the earlier bookmark is put back, so the two never name different
// folders. Returns the notice to show and whether the change was stored.
std::pair<std::string, bool> storeOutcome(const LibraryRelocationService::Outcome& outcome,
                                          UserDefaults& defaults) {
  const std::string notStored = text(
      "選んだフォルダのアクセス権（bookmark）を作成できませんでした。設定は変更していませ"
      "ん（旧状態を維持）。もう一度お試しください。");
  // Read before saveBookmark() replaces it, as the undo step below needs the earlier bytes.
  const std::optional<UserDefaults::Bytes> earlierBookmark =
      defaults.data(LibraryBookmarkStore::bookmarkKey);
  if (!LibraryBookmarkStore::saveBookmark(outcome.url, defaults)) return {notStored, false};
  if (!AppSettings::setLibraryLocationPath(outcome.url, defaults)) {
    // With no earlier bookmark there is nothing to put back, so the new one is removed; otherwise
    // it would stay beside a path it does not belong to.
    if (earlierBookmark) {
      defaults.setData(LibraryBookmarkStore::bookmarkKey, *earlierBookmark);
    } else {
      LibraryBookmarkStore::clearBookmark(defaults);
    }
    return {notStored, false};
  }
  return {LibraryLocationSection::messageForOutcome(outcome.outcomeCase), true};
}

}  // namespace

LibraryLocationSection::LibraryLocationSection(UserDefaults& defaults)
    : SettingsFormSection(text("ライブラリの保存先（データ）")),
      defaults_(defaults),
      alive_(std::make_shared<bool>(true)),
      buttonRow_(Gtk::Orientation::HORIZONTAL, buttonSpacing),
      changeButton_(text("保存先を変更…")),
      revealButton_(text("ファイルマネージャで表示")),
      resetButton_(text("デフォルトに戻す")),
      cloudWarningRow_(Gtk::Orientation::HORIZONTAL, 6),
      capacityRow_(Gtk::Orientation::HORIZONTAL, 8),
      capacityPicker_(capacityOptions()),
      privacyRow_(Gtk::Orientation::HORIZONTAL, 6) {
  // The change reaches its dialogs and its copy only through these function members. An empty
  // folder or a false confirmation ends the change at that point.
  dialogs_.chooseFolder = [this](Gtk::Widget& anchor, auto answer) {
    defaultChooseFolder(anchor, std::move(answer));
  };
  dialogs_.confirm = [this](Gtk::Widget& anchor, bool usesExisting, auto answer) {
    defaultConfirm(anchor, usesExisting, std::move(answer));
  };
  // Called on a worker thread, so it captures nothing of the section and must not touch widgets.
  relocation_ = [](const fs::path& source, const fs::path& target) {
    return LibraryRelocationService::relocate(source, target,
                                              LibraryRelocationService::settingsConfiguration());
  };
  buildRows();

  currentPath_.set_text(displayName(storedLibraryLocation(defaults_)));
  // Shown before the handler below is connected, so that setting up the picker does not store a
  // value.
  capacityPicker_.showValue(AppSettings::libraryCapacityWarningGB(defaults_));

  keep(changeButton_.signal_clicked().connect([this] { changeLocation(); }));
  keep(resetButton_.signal_clicked().connect([this] { resetDefault(); }));
  keep(revealButton_.signal_clicked().connect([this] { revealInFileManager(); }));
  keep(capacityPicker_.signalChosen().connect([this](const std::int64_t& gigabytes) {
    defaults_.setInteger(AppSettings::libraryCapacityWarningGBKey, gigabytes);
  }));
  // The size is measured anew at each appearance, as the library may have grown since the last
  // one.
  onAppear([this] { measureCapacity(); });
}

// alive_ is set to false and not merely left to be released: the member outlives this body, and a
// callback that ran in the meantime could still lock it.
LibraryLocationSection::~LibraryLocationSection() {
  *alive_ = false;
  disconnectHandlers();
  // The native chooser is a window of its own and not a child of the section, so it has to be
  // closed separately.
  if (chooser_) chooser_->hide();
}

void LibraryLocationSection::buildRows() {
  currentPath_.set_xalign(0);
  currentPath_.set_selectable(true);
  currentPath_.set_wrap(true);
  // A path may have no spaces to break at, so a line may end after any character.
  currentPath_.set_wrap_mode(Pango::WrapMode::CHAR);
  // GTK applies the line limit only to a label that both wraps and ellipsizes, so these settings
  // belong together.
  currentPath_.set_lines(currentPathLines);
  currentPath_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  currentPath_.set_hexpand(true);
  appendRow(currentPath_);

  // The buttons keep their titles on one line and move to a further line as a whole when the
  // row is narrow (Japanese titles have no spaces to break at, so a wrapping title would break
  // mid-word). They share one width, so two lines of them form a tidy grid, and the flow keeps
  // to the leading edge at its natural width. It is only a layout: it selects nothing and takes
  // no focus of its own.
  buttonFlow_.set_selection_mode(Gtk::SelectionMode::NONE);
  buttonFlow_.set_homogeneous(true);
  buttonFlow_.set_min_children_per_line(1);
  buttonFlow_.set_max_children_per_line(3);
  buttonFlow_.set_column_spacing(buttonSpacing);
  buttonFlow_.set_row_spacing(buttonSpacing);
  buttonFlow_.set_halign(Gtk::Align::START);
  buttonFlow_.set_valign(Gtk::Align::CENTER);
  for (Gtk::Button* button : {&changeButton_, &revealButton_, &resetButton_}) {
    button->set_valign(Gtk::Align::CENTER);
    buttonFlow_.append(*button);
    // GTK puts each button into a flow box child that can take focus itself; without this, the Tab
    // key would stop twice per button.
    if (auto* slot = button->get_parent()) slot->set_focusable(false);
  }
  buttonRow_.append(buttonFlow_);
  spinner_.set_valign(Gtk::Align::CENTER);
  spinner_.set_visible(false);
  buttonRow_.append(spinner_);
  appendRow(buttonRow_);

  cloudWarningIcon_.set_from_icon_name("dialog-warning-symbolic");
  cloudWarningIcon_.set_valign(Gtk::Align::START);
  cloudWarning_.set_xalign(0);
  cloudWarning_.set_wrap(true);
  cloudWarning_.set_hexpand(true);
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&cloudWarningIcon_, &cloudWarning_}) {
    widget->add_css_class(AppTheme::warningTextClass);
    cloudWarningRow_.append(*widget);
  }
  cloudWarningRow_.set_visible(false);
  appendRow(cloudWarningRow_);

  message_.set_xalign(0);
  message_.set_wrap(true);
  message_.add_css_class(AppTheme::helpTextClass);
  message_.set_visible(false);
  appendRow(message_);

  capacity_.set_xalign(0);
  capacity_.set_hexpand(true);
  capacity_.set_wrap(true);
  capacity_.add_css_class(AppTheme::secondaryTextClass);
  // Stands until the first appearance starts a measurement.
  capacity_.set_text(text("ライブラリの容量: %@", {text("計測中…")}));
  capacityRow_.append(capacity_);
  auto* warningTitle = Gtk::make_managed<Gtk::Label>(text("警告"));
  capacityRow_.append(*warningTitle);
  capacityPicker_.set_size_request(capacityPickerWidth, -1);
  capacityPicker_.set_tooltip_text(text("起動時にライブラリ容量がこの値を超えていたら知らせます"));
  capacityRow_.append(capacityPicker_);
  appendRow(capacityRow_);

  appendHelp(text(
      "変更は次回起動から反映されます。選んだフォルダに「MyLibrary.library」を作り、現在のデータをコピ"
      "ーします（元の場所にも残るので安全）。フォルダに既存のライブラリがあればそれをそのまま使います"
      "。Dropbox / Nextcloud など同期フォルダは競合の恐れがあるため非推奨です。"));

  privacyIcon_.set_from_icon_name("channel-secure-symbolic");
  privacyIcon_.set_valign(Gtk::Align::START);
  privacyNote_.set_text(text(
      "保存されるキャプチャ画像・メタ情報は暗号化されません（平文）。ログイン後ページなど見せたくない"
      "内容も含み得ます。ディスクの保護は LUKS などのディスク暗号化を有効にして担保してください。クラ"
      "ウド同期フォルダに置くと平文のまま他端末・クラウドへ広がるため避けてください。"));
  privacyNote_.set_xalign(0);
  privacyNote_.set_wrap(true);
  privacyNote_.set_hexpand(true);
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&privacyIcon_, &privacyNote_}) {
    widget->add_css_class(AppTheme::warningTextClass);
    privacyRow_.append(*widget);
  }
  appendRow(privacyRow_);
}

// With no stored path the default library is the one in effect, so callers always get a folder to
// compare or show.
fs::path LibraryLocationSection::storedLibraryLocation(const UserDefaults& defaults) {
  return AppSettings::libraryLocationPath(defaults).value_or(AppSettings::defaultLibraryURL());
}

// Choosing the library folder itself keeps it, while another folder such as "/data" gets a library
// folder inside it. The loop that drops final slashes also asks for a relative part, because the
// parent of "/" is "/" again and the loop would never end there.
fs::path LibraryLocationSection::targetForChosenFolder(const fs::path& chosen) {
  fs::path folder = chosen;
  // A chosen "…/Folder/" names the same folder as "…/Folder".
  while (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
  if (folder.filename() == libraryFolderName) return folder;
  return folder / libraryFolderName;
}

bool LibraryLocationSection::isSameOrNested(std::string_view target, std::string_view current) {
  const auto inside = [](std::string_view inner, std::string_view outer) {
    // The slash must follow directly: "/data/a/lib" is inside "/data/a", but "/data/ab" is not.
    // The size is compared first, so that the index stays within the text.
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
  };
  // Both directions are refused, as a library copied into its own folder, or into one that holds
  // it, would mix the source with the copy.
  return target == current || inside(target, current) || inside(current, target);
}

std::string LibraryLocationSection::messageForOutcome(Outcome::Case outcome) {
  switch (outcome) {
    case Outcome::Case::usedExisting:
      return text("この場所の既存ライブラリを使います（再起動後に反映）。再起動までライブラリは読み取り"
                  "専用になります。アプリを再起動してください。");
    case Outcome::Case::copied:
      return text("現在のデータをコピーしました（元の場所にも残ります）。再起動後に反映されます。"
                  "コピー後の取り込みが新しい保存先から漏れないよう、再起動までライブラリは読み取り"
                  "専用になります。アプリを再起動してください。");
    case Outcome::Case::createdEmpty:
      return text("新しい空のライブラリを作成しました（再起動後に反映）。再起動までライブラリは読み取り"
                  "専用になります。アプリを再起動してください。");
  }
  // Reached only by a value outside the three cases.
  return {};
}

// Only a copy gets a text of its own; the other outcomes share the one used after a reset, since
// neither has copied data to mention.
std::string LibraryLocationSection::readOnlyMessageForOutcome(Outcome::Case outcome) {
  if (outcome == Outcome::Case::copied) {
    return text("ライブラリを新しい保存先にコピーしたため、再起動するまで取り込みはできません。"
                "アプリを再起動すると新しい保存先のライブラリで続けられます。");
  }
  return changedLocationReadOnlyMessage();
}

std::string LibraryLocationSection::changedLocationReadOnlyMessage() {
  return text("ライブラリの保存先を変更したため、再起動するまで取り込みはできません。"
              "アプリを再起動すると新しい保存先のライブラリで続けられます。");
}

void LibraryLocationSection::showMessage(const std::string& message) {
  message_.set_text(message);
  message_.set_visible(true);
}

// Changing and resetting are blocked together, both through the flag and through the buttons.
// Revealing the folder and choosing a warning size stay possible during a copy.
void LibraryLocationSection::setWorking(bool working) {
  working_ = working;
  changeButton_.set_sensitive(!working);
  resetButton_.set_sensitive(!working);
  spinner_.set_visible(working);
  spinner_.set_spinning(working);
}

void LibraryLocationSection::changeLocation() {
  if (working_) return;
  // The answer may come after the section has been destroyed, so the callback holds the flag
  // weakly and checks it before using `this`.
  std::weak_ptr<bool> alive = alive_;
  dialogs_.chooseFolder(*this, [this, alive](std::optional<fs::path> chosen) {
    if (alive.expired() || !*alive.lock() || !chosen) return;
    continueChange(*chosen);
  });
}

// Checks the chosen folder and asks for confirmation; nothing is stored or copied before the user
// agrees. A folder that is the current one, or nested with it, ends the change with a message.
void LibraryLocationSection::continueChange(const fs::path& chosen) {
  const fs::path current = storedLibraryLocation(defaults_);
  const fs::path target = targetForChosenFolder(chosen);
  if (isSameOrNested(target.string(), current.string())) {
    showMessage(text("現在の保存先と同じ / 入れ子のフォルダは選べません。"));
    return;
  }
  // Looked up for the final target, then carried into the answer below, so the warning appears
  // only once the change is confirmed.
  const std::optional<std::string> cloudRoot =
      CloudSyncDetector::matchedCloudRoot(target.string(), RealHomeDirectory::path());
  struct ::stat status {};
  // lstat does not follow links, so even a link that leads nowhere counts as existing. The result
  // only selects the wording of the confirmation; the relocation gets just the two paths and finds
  // out for itself what is there.
  const bool exists = ::lstat(target.c_str(), &status) == 0;

  std::weak_ptr<bool> alive = alive_;
  dialogs_.confirm(*this, exists, [this, alive, current, target, cloudRoot](bool confirmed) {
    // working_ is tested again because another change may have started while the dialog was open.
    if (alive.expired() || !*alive.lock() || !confirmed || working_) return;
    if (cloudRoot) {
      cloudWarning_.set_text(text(
          "選んだ場所はクラウド同期フォルダ（%@）のようです。見せたくない画像が同期で他端末・クラウ"
          "ドへ暗号化されないまま広がる恐れがあります。設定は続行できますが、ローカル（非同期）フォ"
          "ルダを推奨します。",
          {*cloudRoot}));
    }
    // This also hides a warning left by an earlier choice when the new target is in no synced
    // folder.
    cloudWarningRow_.set_visible(cloudRoot.has_value());
    startRelocation(current, target);
  });
}

// Copies on a detached thread, then stores and reports the result in the main context. The section
// may be destroyed in between, and the change is still completed.
void LibraryLocationSection::startRelocation(const fs::path& current, const fs::path& target) {
  setWorking(true);
  showMessage(text("コピー中…"));

  std::weak_ptr<bool> alive = alive_;
  // The settings and the handler are captured on their own, so that a finished copy can be stored
  // and announced without the section. The UserDefaults object must therefore outlive the work.
  UserDefaults* defaults = &defaults_;
  LibraryLocationChangedHandler changed = libraryLocationChanged_;
  std::thread([this, alive, defaults, changed, relocation = relocation_, current, target] {
    std::optional<Outcome> outcome;
    std::exception_ptr error;
    try {
      outcome = relocation(current, target);
    } catch (...) {
      // An exception that left the thread's function would end the program, so it is carried over
      // to the main context. Either `outcome` or `error` is set from here on.
      error = std::current_exception();
    }
    // GTK widgets belong to the main thread, so the result is handed over before any of them is
    // touched.
    postToMainContext([this, alive, defaults, changed, outcome, error] {
      std::string message;
      if (outcome) {
        const auto [notice, stored] = storeOutcome(*outcome, *defaults);
        message = notice;
        // Comes before the check of the section, so the handler learns of a stored change even
        // when the settings are already closed. A change that could not be stored is not
        // announced.
        if (stored && changed) changed(readOnlyMessageForOutcome(outcome->outcomeCase));
      } else {
        message = text("変更に失敗しました: %@", {failureDescription(error)});
        Logger("store").error(std::string("library relocation failed: ") +
                              failureDescription(error));
      }
      const auto section = alive.lock();
      if (!section || !*section) return;
      // Read from the settings and not taken from `target`, so that after a failure the label
      // still shows the location in effect.
      currentPath_.set_text(displayName(storedLibraryLocation(defaults_)));
      showMessage(message);
      setWorking(false);
    });
  }).detach();
}

// Forgets the stored location, so that the default one applies, and moves no data. What follows
// depends on whether the effective path really changed.
void LibraryLocationSection::resetDefault() {
  if (working_) return;
  // Must be read before the setting is cleared, as the comparison below needs the old path.
  const fs::path before = storedLibraryLocation(defaults_);
  AppSettings::setLibraryLocationPath(std::nullopt, defaults_);
  LibraryBookmarkStore::clearBookmark(defaults_);
  const fs::path after = storedLibraryLocation(defaults_);
  currentPath_.set_text(displayName(after));
  cloudWarningRow_.set_visible(false);
  // The function is called only when the default was already in effect and a function is set. Its
  // true result means that it has made a new library, and then no restart is announced.
  if (after == before && makeMissingDefaultLibrary_ && makeMissingDefaultLibrary_()) {
    showMessage(text("デフォルトの保存先に新しい空のライブラリを作りました。"));
    return;
  }
  // The path is the same as before, so the library in use remains the right one and the handler is
  // not called.
  if (after == before) {
    showMessage(text("デフォルトの保存先に戻しました（再起動後に反映）。データはコピーしていません。"));
    return;
  }
  showMessage(text("デフォルトの保存先に戻しました（再起動後に反映）。データはコピーしていません。"
                   "再起動までライブラリは読み取り専用になります。アプリを再起動してください。"));
  // The running application still has the library at the old path open, so the handler is told why
  // it is read-only until the restart.
  if (libraryLocationChanged_) libraryLocationChanged_(changedLocationReadOnlyMessage());
}

void LibraryLocationSection::revealInFileManager() {
  // The stored path, not the label's text: a name that is not UTF-8 is shown with
  // replacement characters.
  DesktopLauncher::revealInFileManager(storedLibraryLocation(defaults_));
}

// Measures on a worker thread, so that a large library does not block the window. The folder is
// copied into the thread, which reads no member of the section.
void LibraryLocationSection::measureCapacity() {
  const fs::path folder = storedLibraryLocation(defaults_);
  // Each run gets a number. If run 7 is still going when run 8 starts, the result of 7 is dropped,
  // even if it arrives last.
  const std::uint64_t measurement = ++measurement_;
  capacity_.set_text(text("ライブラリの容量: %@", {text("計測中…")}));
  std::weak_ptr<bool> alive = alive_;
  std::thread([this, alive, folder, measurement] {
    const std::int64_t bytes = LibraryUsage::directorySize(folder);
    postToMainContext([this, alive, measurement, bytes] {
      const auto section = alive.lock();
      // The section is checked first, because measurement_ is itself one of its members.
      if (!section || !*section || measurement != measurement_) return;
      capacity_.set_text(text("ライブラリの容量: %@", {LibraryUsage::displayText(bytes)}));
    });
  }).detach();
}

void LibraryLocationSection::defaultChooseFolder(
    Gtk::Widget& anchor, std::function<void(std::optional<fs::path>)> answer) {
  // The root is null while the widget is in no window; the dialog is then shown without a parent.
  auto* window = dynamic_cast<Gtk::Window*>(anchor.get_root());
  // The member keeps the native dialog alive after this method returns, since the toolkit holds no
  // reference of its own for it.
  chooser_ = Gtk::FileChooserNative::create(text("ライブラリを保存するフォルダを選んでください"),
                                            Gtk::FileChooser::Action::SELECT_FOLDER,
                                            text("ここに保存"), text("キャンセル"));
  if (window) chooser_->set_transient_for(*window);
  chooser_->set_modal(true);
  chooser_->set_create_folders(true);
  chooser_->signal_response().connect([this, answer = std::move(answer)](int response) {
    std::optional<fs::path> chosen;
    if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
      if (auto file = chooser_->get_file()) {
        const std::string path = file->get_path();
        // A location with no local path gives an empty string, which counts as no choice.
        if (!path.empty()) chosen = fs::path(path);
      }
    }
    // Closed before the answer is passed on, as the answer may open the confirmation at once.
    chooser_->hide();
    answer(chosen);
  });
  chooser_->show();
}

void LibraryLocationSection::defaultConfirm(Gtk::Widget& anchor, bool usesExisting,
                                            std::function<void(bool)> answer) {
  auto* window = dynamic_cast<Gtk::Window*>(anchor.get_root());
  // The flags mean no markup, no ready-made buttons and a modal dialog. An earlier confirmation is
  // destroyed by the assignment.
  confirmation_ = std::make_unique<Gtk::MessageDialog>(
      text("保存先を変更しますか？"), false, Gtk::MessageType::INFO, Gtk::ButtonsType::NONE, true);
  if (window) confirmation_->set_transient_for(*window);
  confirmation_->set_secondary_text(
      usesExisting
          ? text("選んだフォルダの既存ライブラリをそのまま使います。現在のデータはコピーされません（"
                 "元の場所に残ります）。次回起動から反映されます。")
          : text("選んだフォルダに MyLibrary.library を作成し、現在のデータをコピーします。元の場所の"
                 "データはそのまま残ります。次回起動から反映されます。"));
  keepMessageDialogLinesReadable(*confirmation_);
  // The first button of the original alert confirms; GTK puts the default button last.
  confirmation_->add_button(text("キャンセル"), Gtk::ResponseType::CANCEL);
  confirmation_->add_button(text("保存先を変更"), Gtk::ResponseType::ACCEPT);
  confirmation_->set_default_response(Gtk::ResponseType::ACCEPT);
  confirmation_->signal_response().connect([this, answer = std::move(answer)](int response) {
    confirmation_->hide();
    // Only the confirming button gives true; closing the dialog or pressing Escape counts as a
    // refusal.
    answer(response == static_cast<int>(Gtk::ResponseType::ACCEPT));
  });
  confirmation_->present();
}

}  // namespace kvn
