#pragma once

#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <sigc++/connection.h>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KavennaApp/ItemDetail/GenerationNoteDrafts.hpp"

namespace kvn {

class LibraryViewModel;

// The note of the displayed generation: a heading, a plain-text editor and the buttons "保存"
// and "消去". The working text reaches the library only through these buttons.
//
// A text the user typed and did not save is a draft of its generation, kept in the window's
// drafts as it is typed. Showing another generation or another item keeps the draft, and
// showing that generation again brings it back; only "保存" (once the saved note is read back),
// "消去", typing the stored note again or the end of the window lets it go. In the editor Return
// inserts a line break, Escape and Ctrl+Return leave the editor, and Tab and Shift+Tab move to
// the next and previous control.
//
// The working text is held here and given to the editor only when the editor lays it out
// quickly: a note with a line of many kilobytes (a pasted page, up to a megabyte on one line)
// would hold the window for seconds, so the section shows its beginning, cut, with a button that
// puts the whole text into the editor. The full working text stays what "保存" writes and what
// the drafts keep. Main thread only.
class GenerationNoteSection : public Gtk::Box {
 public:
  // `drafts` must outlive the section.
  GenerationNoteSection(LibraryViewModel& viewModel, GenerationNoteDrafts& drafts);
  ~GenerationNoteSection() override;

  // Shows the note of `displayed`, a generation with a path of the item `itemID`. A generation
  // other than the one shown before loads its draft, or else its stored note; the same one
  // keeps the working text (after a save, the typed text stays as typed).
  void show(const std::string& itemID, const CaptureGeneration& displayed);

  // Loads the working text again from `displayed`'s draft or stored note.
  void syncGenerationNote(const CaptureGeneration& displayed);

  // True when the working text was edited for `generation` and differs from its stored note.
  bool isGenerationNoteDirty(const CaptureGeneration& generation) const;
  // The generation whose edited working text differs from its stored note in `item`: the path
  // the working text was edited for, when that generation still exists and succeeded; none when
  // the text is clean.
  std::optional<std::string> dirtyPath(const ItemMetadata& item) const;

  const std::string& generationNoteText() const { return workingText_; }
  // Whether the editor holds the working text; false while a long text is shown cut.
  bool editorHoldsText() const { return editorHoldsText_; }
  // Whether the editor would lay `text` out slowly, so that it is shown cut at first.
  static bool isLongText(const std::string& text);
  const std::optional<std::string>& generationNotePath() const { return generationNotePath_; }

  Gtk::TextView& editor() { return editor_; }
  Gtk::Button& saveButton() { return save_; }
  Gtk::Button& clearButton() { return clear_; }
  Gtk::Label& previewLabel() { return previewText_; }
  Gtk::Button& editWholeButton() { return editWhole_; }
  // Puts the whole working text into the editor and focuses it.
  void editWholeText();

 private:
  void setWorkingText(const std::string& text);
  // Keeps the working text as the shown generation's draft, or drops the draft when the text
  // is its stored note.
  void keepDraft();
  void updateButtons();
  void saveNote();
  void clearNote();
  bool onEditorKey(guint keyval, Gdk::ModifierType state);
  void leaveEditor();
  void moveFocus(bool forward);

  LibraryViewModel& viewModel_;
  GenerationNoteDrafts& drafts_;
  std::string itemID_;
  // The displayed generation's path and stored note as last shown.
  std::optional<std::string> shownPath_;
  std::string storedNote_;
  // The path the working text was last loaded or edited for; none after a save or a clear.
  std::optional<std::string> generationNotePath_;
  bool settingText_ = false;
  // The editor's text changes, let go before the members they read are destroyed.
  sigc::connection textChanged_;
  std::string workingText_;
  bool editorHoldsText_ = true;

  Gtk::Label heading_;
  Gtk::ScrolledWindow scroller_;
  Gtk::TextView editor_;
  Gtk::Box preview_;
  Gtk::Label previewText_;
  Gtk::Button editWhole_;
  Gtk::Box buttons_;
  Gtk::Button save_;
  Gtk::Button clear_;
};

}  // namespace kvn
