#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KavennaApp/ItemDetail/CaptureStatusBadge.hpp"

namespace kvn {

// One row of the generation list: the generation's number, its name, status and capture time,
// the lines that describe it, and its buttons (name, lock, delete). The row of a successful
// generation is activatable: a click, or Return or Space while it has the focus, makes the list
// emit its row activation, which chooses it for display. The name is edited in the row itself.
// Main thread only.
class GenerationRow : public Gtk::ListBoxRow {
 public:
  struct Actions {
    // The name button: begin naming the generation at this index.
    std::function<void(std::int64_t index)> beginRename;
    // The name field's "保存" (with the text as typed) and "キャンセル".
    std::function<void(std::int64_t index, const std::string& text)> saveRename;
    std::function<void()> cancelRename;
    std::function<void(std::int64_t index)> toggleLock;
    std::function<void(std::int64_t index)> requestDelete;
  };

  // What the row shows besides its generation.
  struct State {
    bool displayed = false;
    // The item holds two or more generations, so this one may be deleted alone.
    bool deletable = false;
    // The name field is open on this row.
    bool renaming = false;
    bool operator==(const State&) const = default;
  };

  GenerationRow(std::int64_t index, const Actions& actions);

  // Shows the generation stored at this row's index.
  void show(const CaptureGeneration& generation, const State& state);

  // Opens the name field with `text` and gives it the focus.
  void openRename(const std::string& text);

  std::int64_t index() const { return index_; }

  // The tooltip text of a generation's change line, already looked up.
  static std::string changeHelp(const CaptureGeneration& generation);

  // For tests and the screenshot tour.
  Gtk::Label& numberLabel() { return number_; }
  Gtk::Label& nameLabel() { return name_; }
  Gtk::Button& renameButton() { return renameButton_; }
  Gtk::Button& lockButton() { return lockButton_; }
  Gtk::Button& deleteButton() { return deleteButton_; }
  Gtk::Entry& renameEntry() { return renameEntry_; }
  Gtk::Button& saveRenameButton() { return saveRename_; }
  Gtk::Button& cancelRenameButton() { return cancelRename_; }
  bool isSelectable() const { return selectable_; }
  bool isHighlighted() const { return highlighted_; }
  // The text of every line shown, joined by line breaks.
  std::string shownText() const;

 private:
  Gtk::Label& addLine(Gtk::Box& line, const char* iconName, const char* sizeClass);

  std::int64_t index_;
  const Actions& actions_;
  bool selectable_ = false;
  bool highlighted_ = false;

  Gtk::Box content_;
  Gtk::Label number_;
  Gtk::Box lines_;
  Gtk::Box nameLine_;
  Gtk::Label name_;
  Gtk::Box statusLine_;
  CaptureStatusBadge badge_;
  Gtk::Label capturedAt_;
  Gtk::Box scheduledLine_;
  Gtk::Label* scheduled_ = nullptr;
  Gtk::Box noteLine_;
  Gtk::Box adjustedLine_;
  Gtk::Box changedLine_;
  Gtk::Image changedSymbol_;
  Gtk::Label changed_;
  Gtk::Label path_;
  Gtk::Label size_;
  Gtk::Box renameBox_;
  Gtk::Entry renameEntry_;
  Gtk::Label renameHint_;
  Gtk::Button saveRename_;
  Gtk::Button cancelRename_;
  Gtk::Box buttons_;
  Gtk::Button renameButton_;
  Gtk::Button lockButton_;
  Gtk::Button deleteButton_;
};

}  // namespace kvn
