#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

namespace kvn {

// The question that asks for a tag's new name: "タグ名を変更", with a one-line field that holds
// the current name and has the keyboard focus, and the buttons "変更" (the default, so Return
// in the field answers) and "キャンセル". It answers asynchronously: "変更" hands over the
// field's text exactly as typed (not trimmed, not compared with the current name); any other
// ending hands over nothing. Main thread only.
class TagRenamePrompt {
 public:
  using Completion = std::function<void(std::optional<std::string> newName)>;

  static constexpr int fieldWidth = 240;
  static constexpr int fieldHeight = 24;

  // Shows the question over `parent` (when given); `completion` runs once, after the question
  // has been hidden.
  TagRenamePrompt(Gtk::Window* parent, const std::string& currentName, Completion completion);
  ~TagRenamePrompt();
  TagRenamePrompt(const TagRenamePrompt&) = delete;
  TagRenamePrompt& operator=(const TagRenamePrompt&) = delete;

  Gtk::MessageDialog& dialog() { return *dialog_; }
  Gtk::Entry& field() { return *field_; }

  // Answers as the user would: with "変更" or with "キャンセル".
  void answer(bool rename);

 private:
  void finish(int response);

  std::unique_ptr<Gtk::MessageDialog> dialog_;
  // Owned by the dialog.
  Gtk::Entry* field_ = nullptr;
  Completion completion_;
};

}  // namespace kvn
