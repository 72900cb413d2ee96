/*
 * Holds one sidebar entry as a reference-counted object: a null widget_ marks a tag, and update()
 * is the one place that changes its count and mark after creation.
 */
#include "KavennaApp/MainWindow/SidebarEntry.hpp"

#include <utility>

namespace kvn {

SidebarEntry::SidebarEntry(Gtk::Widget& widget) : widget_(&widget) {}

SidebarEntry::SidebarEntry(TagGroup tag, bool selected)
    : tag_(std::move(tag)), selected_(selected) {}

Glib::RefPtr<SidebarEntry> SidebarEntry::create(Gtk::Widget& widget) {
  return Glib::make_refptr_for_instance<SidebarEntry>(new SidebarEntry(widget));
}

Glib::RefPtr<SidebarEntry> SidebarEntry::create(TagGroup tag, bool selected) {
  return Glib::make_refptr_for_instance<SidebarEntry>(new SidebarEntry(std::move(tag), selected));
}

bool SidebarEntry::update(std::int64_t count, bool selected) {
  // Equal values emit nothing, so passing an unchanged tag again causes no redraw.
  if (count == tag_.count && selected == selected_) return false;
  tag_.count = count;
  selected_ = selected;
  changed_.emit();
  return true;
}

}  // namespace kvn
