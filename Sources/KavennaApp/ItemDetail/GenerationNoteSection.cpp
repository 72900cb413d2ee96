/*
 * Edits one generation's note while keeping three texts apart: the working text, the stored note
 * as last shown, and the draft. Typing flows from the editor's buffer into the working text, then
 * into the drafts and the buttons; loading runs the other way, under a flag that mutes the
 * buffer's handler. Saving hands the working text to the view model and clears the path it was
 * edited for. A later show() with a changed stored note takes that cleared path as the sign that
 * the draft can go.
 */
#include "KavennaApp/ItemDetail/GenerationNoteSection.hpp"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/root.h>

#include "KVNCore/Text/DisplayText.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"

namespace kvn {

namespace {

constexpr int sectionSpacing = 6;
constexpr int editorMinimumHeight = 64;
constexpr int editorMaximumHeight = 96;
// The editor lays out a whole line at once and again on every change to it: a line up to this
// long takes a few milliseconds. A longer line, or this much text in all, is shown cut at first.
constexpr std::size_t longestEditorLineBytes = 8 * 1024;
constexpr std::size_t mostEditorBytes = 256 * 1024;
// The beginning of a long text shown in its place: more than the preview's lines hold.
constexpr int previewLines = 4;
constexpr std::size_t shownPreviewBytes = 1024;

}  // namespace

GenerationNoteSection::GenerationNoteSection(LibraryViewModel& viewModel,
                                             GenerationNoteDrafts& drafts)
    : Gtk::Box(Gtk::Orientation::VERTICAL, sectionSpacing),
      viewModel_(viewModel),
      drafts_(drafts),
      preview_(Gtk::Orientation::VERTICAL, 4),
      buttons_(Gtk::Orientation::HORIZONTAL, 8) {
  ItemDetailStyle::install();
  heading_.set_text(KVNLocalization::text("メモ"));
  heading_.add_css_class(ItemDetailStyle::headlineClass);
  heading_.set_xalign(0);
  append(heading_);

  editor_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  editor_.set_accepts_tab(false);
  editor_.set_left_margin(2);
  editor_.set_right_margin(2);
  editor_.set_top_margin(4);
  editor_.set_bottom_margin(4);
  setQueriedTooltip(
      editor_,
      KVNLocalization::text(
          "Tab で次の操作へ移動、Shift+Tab で戻る、Esc または Ctrl+Return でメモ欄から抜けます"));
  setAccessibleLabel(editor_, KVNLocalization::text("メモ"));
  // The handler reads the buffer it belongs to without taking a reference of its own, which a
  // buffer being finalised would refuse.
  Gtk::TextBuffer* buffer = editor_.get_buffer().get();
  textChanged_ = buffer->signal_changed().connect([this, buffer] {
    // Text set by the section itself is not typing. Without this return, showing a long note would
    // empty the buffer, and that empty text would replace the working text and its draft.
    if (settingText_) return;
    workingText_ = buffer->get_text(true);
    // Typing after a save sets the path again, which tells show() that the draft is newer than the
    // saved note.
    generationNotePath_ = shownPath_;
    keepDraft();
    updateButtons();
  });
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return onEditorKey(keyval, state); },
      false);
  editor_.add_controller(keys);

  scroller_.set_child(editor_);
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_min_content_height(editorMinimumHeight);
  scroller_.set_max_content_height(editorMaximumHeight);
  scroller_.set_propagate_natural_height(true);
  scroller_.add_css_class(ItemDetailStyle::noteFrameClass);
  append(scroller_);

  previewText_.set_xalign(0);
  previewText_.set_wrap(true);
  previewText_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  previewText_.set_lines(previewLines);
  previewText_.set_ellipsize(Pango::EllipsizeMode::END);
  previewText_.set_use_markup(false);
  preview_.append(previewText_);
  editWhole_.set_label(KVNLocalization::text("メモ全体を編集"));
  editWhole_.add_css_class("flat");
  editWhole_.set_halign(Gtk::Align::START);
  setQueriedTooltip(editWhole_,
                    KVNLocalization::text("長いメモは先頭だけを表示しています。編集欄に全文を読み込みます"));
  editWhole_.signal_clicked().connect([this] { editWholeText(); });
  preview_.append(editWhole_);
  preview_.add_css_class(ItemDetailStyle::noteFrameClass);
  preview_.set_visible(false);
  append(preview_);

  save_.set_label(KVNLocalization::text("保存"));
  save_.signal_clicked().connect([this] { saveNote(); });
  clear_.set_label(KVNLocalization::text("消去"));
  clear_.signal_clicked().connect([this] { clearNote(); });
  buttons_.append(save_);
  buttons_.append(clear_);
  append(buttons_);
  updateButtons();
}

GenerationNoteSection::~GenerationNoteSection() { textChanged_.disconnect(); }

// Counts bytes, not characters. A line of exactly 8192 bytes still goes to the editor and one of
// 8193 does not; the whole text may reach 262144 bytes. An empty text is not long.
bool GenerationNoteSection::isLongText(const std::string& text) {
  if (text.size() > mostEditorBytes) return true;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    if (lineEnd - lineStart > longestEditorLineBytes) return true;
    lineStart = lineEnd + 1;
  }
  return false;
}

// Exactly one of the editor and the preview is visible afterwards. The choice is made anew on each
// load, so a long note that was opened whole is shown cut again when it is next loaded.
void GenerationNoteSection::setWorkingText(const std::string& text) {
  workingText_ = text;
  editorHoldsText_ = !isLongText(text);
  settingText_ = true;
  editor_.get_buffer()->set_text(editorHoldsText_ ? text : std::string());
  settingText_ = false;
  previewText_.set_text(editorHoldsText_ ? std::string() : DisplayText::shown(text, shownPreviewBytes));
  scroller_.set_visible(editorHoldsText_);
  preview_.set_visible(!editorHoldsText_);
}

// The working text does not change here, so no draft is written and the buttons keep their state.
void GenerationNoteSection::editWholeText() {
  if (editorHoldsText_) return;
  editorHoldsText_ = true;
  settingText_ = true;
  editor_.get_buffer()->set_text(workingText_);
  settingText_ = false;
  preview_.set_visible(false);
  scroller_.set_visible(true);
  editor_.grab_focus();
}

// With "abc" stored, typing "abcd" keeps a draft and deleting the "d" drops it again.
void GenerationNoteSection::keepDraft() {
  if (!shownPath_) return;
  // A copy, because it is moved into the drafts below while the working text stays in use.
  std::string text = generationNoteText();
  if (text == storedNote_) {
    drafts_.drop(itemID_, *shownPath_);
  } else {
    drafts_.keep(itemID_, *shownPath_, std::move(text));
  }
}

void GenerationNoteSection::show(const std::string& itemID, const CaptureGeneration& displayed) {
  itemID_ = itemID;
  const std::string storedNote = displayed.note.value_or("");
  // The second test matters for a generation without a path: two empty optionals compare equal,
  // and it makes such a generation load in full each time.
  if (shownPath_ != displayed.path || !shownPath_) {
    // Both members are set before the sync, whose updateButtons() compares the loaded text and
    // path with them.
    storedNote_ = storedNote;
    shownPath_ = displayed.path;
    syncGenerationNote(displayed);
    return;
  }
  // A saved note read back ends its draft, unless the user has typed again since the save. A
  // save that failed leaves the stored note as it was, and the draft stays.
  if (storedNote != storedNote_ && generationNotePath_ != shownPath_) {
    drafts_.drop(itemID_, *shownPath_);
  }
  // Taken over only now, as the test above needs the previous value.
  storedNote_ = storedNote;
  updateButtons();
}

void GenerationNoteSection::syncGenerationNote(const CaptureGeneration& displayed) {
  generationNotePath_ = displayed.path;
  const std::optional<std::string> draft =
      displayed.path ? drafts_.draft(itemID_, *displayed.path) : std::nullopt;
  // A draft wins over the stored note even when it is empty, so a user who deleted the whole text
  // without saving finds it still deleted.
  setWorkingText(draft ? *draft : displayed.note.value_or(""));
  updateButtons();
}

// Saving clears generationNotePath_, so for a generation with a path the text stops being dirty at
// once, even while its stored note is still the old one.
bool GenerationNoteSection::isGenerationNoteDirty(const CaptureGeneration& generation) const {
  return generationNotePath_ == generation.path &&
         generationNoteText() != generation.note.value_or("");
}

// Compares with the note found in `item`, not with storedNote_, so the answer follows the metadata
// passed in even when show() has not seen it yet.
std::optional<std::string> GenerationNoteSection::dirtyPath(const ItemMetadata& item) const {
  if (!generationNotePath_) return std::nullopt;
  for (const CaptureGeneration& generation : item.captures) {
    if (generation.path == generationNotePath_ &&
        generation.captureStatus == CaptureStatus::succeeded) {
      if (isGenerationNoteDirty(generation)) return generationNotePath_;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void GenerationNoteSection::updateButtons() {
  const std::string& text = generationNoteText();
  // After a save the cleared path turns this button off without waiting for the stored note to be
  // read back.
  save_.set_sensitive(generationNotePath_ && generationNotePath_ == shownPath_ &&
                      text != storedNote_);
  // Stays on while either text has content, so a note emptied in the editor but still stored can
  // be cleared.
  clear_.set_sensitive(!(storedNote_.empty() && text.empty()));
}

void GenerationNoteSection::saveNote() {
  if (!shownPath_) return;
  viewModel_.setGenerationNote(itemID_, *shownPath_, generationNoteText());
  // Marks the text as handed over. The draft is left in place until show() meets a changed stored
  // note.
  generationNotePath_.reset();
  updateButtons();
}

// Unlike saveNote(), this drops the draft itself. The emptied editor leaves no empty draft behind,
// since setWorkingText() mutes the buffer's handler.
void GenerationNoteSection::clearNote() {
  if (!shownPath_) return;
  setWorkingText("");
  viewModel_.setGenerationNote(itemID_, *shownPath_, "");
  drafts_.drop(itemID_, *shownPath_);
  generationNotePath_.reset();
  updateButtons();
}

// Returning true keeps the key from the text view; a plain Return gives false and so becomes a
// line break.
bool GenerationNoteSection::onEditorKey(guint keyval, Gdk::ModifierType state) {
  const bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
  const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
  switch (keyval) {
    case GDK_KEY_Escape:
      leaveEditor();
      return true;
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      moveFocus(!shift);
      return true;
    // Shift+Tab often arrives as this key value of its own; the case above covers a Tab that
    // carries the Shift modifier.
    case GDK_KEY_ISO_Left_Tab:
      moveFocus(false);
      return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      if (!control) return false;
      leaveEditor();
      return true;
    default:
      return false;
  }
}

void GenerationNoteSection::leaveEditor() {
  if (Gtk::Root* root = editor_.get_root()) root->unset_focus();
}

void GenerationNoteSection::moveFocus(bool forward) {
  Gtk::Root* root = editor_.get_root();
  if (!root) return;
  Gtk::Widget* before = root->get_focus();
  auto* window = dynamic_cast<Gtk::Widget*>(root);
  if (window) {
    window->child_focus(forward ? Gtk::DirectionType::TAB_FORWARD
                                : Gtk::DirectionType::TAB_BACKWARD);
  }
  // When the focus did not move, as can happen at the end of the focus chain, it is let go so the
  // keyboard is not held in the editor.
  if (root->get_focus() == before) root->unset_focus();
}

}  // namespace kvn
