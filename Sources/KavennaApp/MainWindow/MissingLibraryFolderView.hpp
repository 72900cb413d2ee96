#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace kvn {

// What the item grid shows while the default library folder that an earlier start opened is
// gone: that the folder cannot be found, where it was, and the two ways on (make a new, empty
// library there now, or choose the folder of the library). Its caller supplies the actions.
// Main thread only.
class MissingLibraryFolderView : public Gtk::Box {
 public:
  struct Actions {
    std::function<void()> makeNewLibrary;
    std::function<void()> chooseFolder;
  };

  explicit MissingLibraryFolderView(Actions actions);

  // Names the folder that is missing.
  void show(const std::string& folder);

  // ---- Accessors for tests and the screenshot tour ----
  Gtk::Label& titleLabel() { return title_; }
  Gtk::Label& messageLabel() { return message_; }
  Gtk::Button& makeNewLibraryButton() { return makeNewLibrary_; }
  Gtk::Button& chooseFolderButton() { return chooseFolder_; }

 private:
  Actions actions_;
  Gtk::Label title_;
  Gtk::Label message_;
  Gtk::Button makeNewLibrary_;
  Gtk::Button chooseFolder_;
};

}  // namespace kvn
