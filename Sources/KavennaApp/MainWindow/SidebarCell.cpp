/*
 * Shows one entry at a time in a reusable box: bind() lets the previous entry go, then either
 * moves the entry's own widget in or fills the cell's tag row and subscribes to the entry's
 * changes. place() and release() hand a shared widget from cell to cell, and placed_ points to the
 * one this cell holds.
 */
#include "KavennaApp/MainWindow/SidebarCell.hpp"

#include <utility>

#include <gtkmm/gestureclick.h>

#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"

namespace kvn {

SidebarCell::SidebarCell(Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), actions_(std::move(actions)) {}

SidebarCell::~SidebarCell() {
  // The handler captures this cell, and the entry may live on with other holders, so the
  // connection has to end here.
  changed_.disconnect();
  if (placed_) release(*placed_);
}

void SidebarCell::bind(const Glib::RefPtr<SidebarEntry>& entry) {
  unbind();
  if (!entry) return;
  entry_ = entry;
  if (Gtk::Widget* widget = entry->widget()) {
    // Hidden rather than removed, so the row and its click handlers serve the next tag.
    if (tagRow_) tagRow_->set_visible(false);
    place(*widget);
    return;
  }
  madeTagRow().set_visible(true);
  showTag();
  changed_ = entry->signalChanged().connect([this] { showTag(); });
}

void SidebarCell::unbind() {
  // The connection goes before the entry, since showTag() reads entry_ without a null check.
  changed_.disconnect();
  if (placed_) release(*placed_);
  entry_.reset();
}

SidebarRow* SidebarCell::tagRow() { return entry_ && entry_->isTag() ? tagRow_ : nullptr; }

void SidebarCell::showTag() {
  const SidebarEntry& entry = *entry_;
  SidebarRow& row = *tagRow_;
  row.setTitle(entry.tag().name);
  row.setCount(entry.tag().count);
  row.setSelected(entry.isSelected());
  row.setSymbolAccented(entry.isSelected());
}

void SidebarCell::place(Gtk::Widget& widget) {
  // A fixed entry's widget may still sit in the cell that showed the entry before: the list can
  // bind the entry's new cell before it lets the old one go.
  if (auto* holder = dynamic_cast<SidebarCell*>(widget.get_parent())) holder->release(widget);
  append(widget);
  placed_ = &widget;
}

void SidebarCell::release(Gtk::Widget& widget) {
  if (widget.get_parent() == this) remove(widget);
  // When another cell takes the widget, clearing placed_ keeps this cell's later unbind() from
  // touching it.
  if (placed_ == &widget) placed_ = nullptr;
}

SidebarRow& SidebarCell::madeTagRow() {
  if (tagRow_) return *tagRow_;
  tagRow_ = Gtk::make_managed<SidebarRow>("", MainWindowSymbols::tag);
  tagRow_->signal_clicked().connect([this] {
    if (entry_ && entry_->isTag()) actions_.clickTag(entry_->tag().name);
  });
  auto secondaryClick = Gtk::GestureClick::create();
  secondaryClick->set_button(GDK_BUTTON_SECONDARY);
  secondaryClick->signal_pressed().connect([this](int, double, double) {
    if (entry_ && entry_->isTag()) actions_.openTagMenu(entry_->tag().name);
  });
  tagRow_->add_controller(secondaryClick);
  prepend(*tagRow_);
  return *tagRow_;
}

}  // namespace kvn
