/*
 * Puts a scrolled, unwrapped text view above a strip and turns vertical drags on the strip into a
 * new height request for the scroller. Heights from the constructor, setHeight, setMaxHeight and
 * drags go through clamped before applyHeight hands them to GTK. A drag keeps its starting height
 * in dragStartHeight_ from the first dragChanged until dragEnded, so its offsets add to a fixed
 * base. Changes in the text buffer are passed on through textChanged_.
 */
#include "KavennaApp/Schedules/ResizableTextEditor.hpp"

#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Schedules/SchedulesStyle.hpp"

namespace kvn {

// height_ is computed by clamped, which reads minHeight_ and maxHeight_, so those two must stay
// declared before height_ in the class.
ResizableTextEditor::ResizableTextEditor(int minHeight, int maxHeight, int height)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      minHeight_(minHeight),
      maxHeight_(maxHeight),
      height_(clamped(height)),
      handle_(Gtk::Orientation::HORIZONTAL, 0) {
  SchedulesStyle::install();
  add_css_class(SchedulesStyle::editorFrameClass);
  set_overflow(Gtk::Overflow::HIDDEN);
  view_.set_wrap_mode(Gtk::WrapMode::NONE);
  view_.set_monospace(false);
  view_.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::NO_EMOJI);
  view_.set_left_margin(6);
  view_.set_right_margin(6);
  view_.set_top_margin(4);
  view_.set_bottom_margin(4);
  view_.get_buffer()->signal_changed().connect([this] { textChanged_.emit(); });
  // One element for assistive technologies, named for what is typed into it.
  const std::string label = KVNLocalization::text("URL貼り付け欄");
  gtk_accessible_update_property(GTK_ACCESSIBLE(view_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
  scroller_.set_child(view_);
  scroller_.set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
  append(scroller_);

  handle_.add_css_class(SchedulesStyle::dragHandleClass);
  handle_.set_size_request(-1, handleHeight);
  handle_.set_tooltip_text(KVNLocalization::text("ドラッグして入力欄の高さを変更"));
  gtk_widget_set_cursor_from_name(GTK_WIDGET(handle_.gobj()), "ns-resize");
  grip_.add_css_class(SchedulesStyle::dragGripClass);
  grip_.set_halign(Gtk::Align::CENTER);
  grip_.set_valign(Gtk::Align::CENTER);
  grip_.set_hexpand(true);
  handle_.append(grip_);
  gtk_accessible_update_state(GTK_ACCESSIBLE(handle_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                              -1);
  append(handle_);

  drag_ = Gtk::GestureDrag::create();
  drag_->signal_drag_update().connect([this](double, double offsetY) {
    // A drag starts once the pointer moved a point.
    if (!dragStartHeight_ && std::abs(offsetY) < 1) return;
    dragChanged(offsetY);
  });
  drag_->signal_drag_end().connect([this](double, double) { dragEnded(); });
  handle_.add_controller(drag_);
  applyHeight();
}

std::string ResizableTextEditor::text() const { return view_.get_buffer()->get_text().raw(); }

void ResizableTextEditor::setText(const std::string& text) { view_.get_buffer()->set_text(text); }

// The upper bound is applied last and wins if it lies below the lower one: with bounds 80 and 60,
// a height of 100 gives 60.
int ResizableTextEditor::clamped(int height) const {
  return std::min(std::max(height, minHeight_), maxHeight_);
}

void ResizableTextEditor::setHeight(int height) {
  height_ = clamped(height);
  applyHeight();
}

void ResizableTextEditor::setMaxHeight(int maxHeight) {
  maxHeight_ = maxHeight;
  setHeight(height_);
}

void ResizableTextEditor::dragChanged(double offsetY) {
  if (!dragStartHeight_) dragStartHeight_ = clamped(height_);
  // GTK reports the offset from where the drag began, not from the last update. From a start of
  // 120, offsets 10 and then 25 give 130 and then 145; adding to height_ instead would give 155.
  setHeight(*dragStartHeight_ + static_cast<int>(std::lround(offsetY)));
}

void ResizableTextEditor::dragEnded() {
  dragStartHeight_.reset();
  setHeight(height_);
}

void ResizableTextEditor::applyHeight() { scroller_.set_size_request(-1, height_); }

}  // namespace kvn
