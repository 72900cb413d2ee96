#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/spinner.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KVNCore/Library/LibraryRelocationService.hpp"
#include "KavennaApp/Settings/SettingsFormSection.hpp"
#include "KavennaApp/Settings/SettingsPicker.hpp"

namespace kvn {

// The section "ライブラリの保存先（データ）" of the settings window's data tab: where the library
// folder lives, the change of location (a copy for the next launch), the reset to the default
// folder, the library's size and the threshold of the start-up size warning.
//
// The section never touches the open library. A change copies the library (or takes over an
// existing one) at the new place through the relocation service on a worker thread, then stores
// the new folder's path and bookmark for the next launch. Once a copy succeeded, the running
// library is made read-only through the library-copied handler, so nothing captured after the copy
// is left behind in the old folder.
class LibraryLocationSection : public SettingsFormSection {
 public:
  using Outcome = LibraryRelocationService::Outcome;

  // The name of the library folder the section creates in a chosen folder.
  static constexpr std::string_view libraryFolderName = "MyLibrary.library";

  // The two questions the section asks, both asynchronous; tests replace them. chooseFolder
  // answers with the chosen folder or none; confirm answers whether the user agreed.
  struct Dialogs {
    std::function<void(Gtk::Widget& anchor,
                       std::function<void(std::optional<std::filesystem::path>)> answer)>
        chooseFolder;
    std::function<void(Gtk::Widget& anchor, bool usesExisting, std::function<void(bool)> answer)>
        confirm;
  };

  // The file work of a change, run on a worker thread: source and target in, outcome out.
  using Relocation = std::function<Outcome(const std::filesystem::path& source,
                                           const std::filesystem::path& target)>;

  explicit LibraryLocationSection(UserDefaults& defaults);
  ~LibraryLocationSection() override;

  // The stored library location: the path under "KVNLibraryLocation", or the default folder.
  static std::filesystem::path storedLibraryLocation(const UserDefaults& defaults);
  // The library folder for a chosen folder: the folder itself when its name is exactly
  // "MyLibrary.library", else that name inside it.
  static std::filesystem::path targetForChosenFolder(const std::filesystem::path& chosen);
  // True when the plain paths are equal or one lies inside the other (no link resolution).
  static bool isSameOrNested(std::string_view target, std::string_view current);
  // The notice of a finished change.
  static std::string messageForOutcome(Outcome::Case outcome);
  // The message the running library shows while it is read-only after `outcome` was stored,
  // and after the location went back to the default.
  static std::string readOnlyMessageForOutcome(Outcome::Case outcome);
  static std::string changedLocationReadOnlyMessage();

  // Replace the dialogs and the file work, for tests.
  void setDialogs(Dialogs dialogs) { dialogs_ = std::move(dialogs); }
  void setRelocation(Relocation relocation) { relocation_ = std::move(relocation); }

  // The actions of the three buttons.
  void changeLocation();
  void resetDefault();
  void revealInFileManager();

  // Called on the main thread once another library location was stored for the next launch (a
  // copy, an existing library, a new empty one, or the default again), with the message the
  // running library shows from then on while it is read-only: whatever the running library
  // stored until the restart would be missing from the library that opens next time. The
  // settings window makes the library view model read-only with it. A relocation that ends
  // after the section is gone still stores the new location and still calls the handler it
  // started with.
  using LibraryLocationChangedHandler = std::function<void(const std::string& readOnlyMessage)>;
  void setLibraryLocationChangedHandler(LibraryLocationChangedHandler handler) {
    libraryLocationChanged_ = std::move(handler);
  }

  // Asked when the default location is chosen while it is already the stored one: makes a new,
  // empty library there at once when the running one is waiting for its missing default folder,
  // and answers whether it did.
  void setMissingDefaultLibraryHandler(std::function<bool()> handler) {
    makeMissingDefaultLibrary_ = std::move(handler);
  }

  // The state and the widgets, for tests and screenshots.
  bool working() const { return working_; }
  const Gtk::Label& currentPathLabel() const { return currentPath_; }
  const Gtk::Label& messageLabel() const { return message_; }
  const Gtk::Widget& cloudWarningRow() const { return cloudWarningRow_; }
  const Gtk::Label& cloudWarningLabel() const { return cloudWarning_; }
  const Gtk::Label& capacityLabel() const { return capacity_; }
  const Gtk::Spinner& spinner() const { return spinner_; }
  Gtk::Button& changeButton() { return changeButton_; }
  Gtk::Button& revealButton() { return revealButton_; }
  Gtk::Button& resetButton() { return resetButton_; }
  SettingsPicker<std::int64_t>& capacityWarningPicker() { return capacityPicker_; }

  // Measures the library's size again on a worker thread; the section does it each time it
  // comes on screen.
  void measureCapacity();

 private:
  void buildRows();
  void showMessage(const std::string& message);
  void setWorking(bool working);
  void continueChange(const std::filesystem::path& chosen);
  void startRelocation(const std::filesystem::path& current, const std::filesystem::path& target);
  void defaultChooseFolder(Gtk::Widget& anchor,
                           std::function<void(std::optional<std::filesystem::path>)> answer);
  void defaultConfirm(Gtk::Widget& anchor, bool usesExisting, std::function<void(bool)> answer);

  UserDefaults& defaults_;
  Dialogs dialogs_;
  Relocation relocation_;
  // Shared with work on other threads: false once the section is gone, so a late result only
  // stores what it must and touches no widget.
  std::shared_ptr<bool> alive_;
  bool working_ = false;
  std::uint64_t measurement_ = 0;

  Gtk::Label currentPath_;
  // The buttons side by side, then the spinner. The buttons flow onto a further line when the
  // row is too narrow for them, so no title ever breaks inside a word.
  Gtk::Box buttonRow_;
  Gtk::FlowBox buttonFlow_;
  Gtk::Button changeButton_;
  Gtk::Button revealButton_;
  Gtk::Button resetButton_;
  Gtk::Spinner spinner_;
  Gtk::Box cloudWarningRow_;
  Gtk::Image cloudWarningIcon_;
  Gtk::Label cloudWarning_;
  Gtk::Label message_;
  Gtk::Box capacityRow_;
  Gtk::Label capacity_;
  SettingsPicker<std::int64_t> capacityPicker_;
  Gtk::Box privacyRow_;
  Gtk::Image privacyIcon_;
  Gtk::Label privacyNote_;

  Glib::RefPtr<Gtk::FileChooserNative> chooser_;
  std::unique_ptr<Gtk::MessageDialog> confirmation_;
  LibraryLocationChangedHandler libraryLocationChanged_;
  std::function<bool()> makeMissingDefaultLibrary_;
};

}  // namespace kvn
