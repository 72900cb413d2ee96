#pragma once

#include <cstdint>
#include <string>

#include <glibmm/object.h>
#include <glibmm/refptr.h>
#include <gtkmm/widget.h>
#include <sigc++/signal.h>

#include "KavennaApp/Library/TagGroup.hpp"

namespace kvn {

// One entry of the sidebar's list: either one of the sidebar's own long-lived widgets (a section
// title, a smart folder, the sites row, the tag section's header, the untagged row), which the
// cell showing the entry holds while it shows it, or a tag with its count and whether the tag
// filter holds it, which the cell shows on a row of its own. A tag's entry is updated in place
// while the tag stays in the list, so only a row bound to it redraws. Main thread only.
class SidebarEntry : public Glib::Object {
 public:
  // `widget` must outlive the entry.
  static Glib::RefPtr<SidebarEntry> create(Gtk::Widget& widget);
  static Glib::RefPtr<SidebarEntry> create(TagGroup tag, bool selected);

  // The widget of a fixed entry; null for a tag.
  Gtk::Widget* widget() const { return widget_; }
  bool isTag() const { return widget_ == nullptr; }
  const TagGroup& tag() const { return tag_; }
  bool isSelected() const { return selected_; }

  // Takes a tag's new count and mark; emits `signalChanged` and returns true when either differs.
  bool update(std::int64_t count, bool selected);

  sigc::signal<void()>& signalChanged() { return changed_; }

 protected:
  explicit SidebarEntry(Gtk::Widget& widget);
  SidebarEntry(TagGroup tag, bool selected);

 private:
  Gtk::Widget* widget_ = nullptr;
  TagGroup tag_;
  bool selected_ = false;
  sigc::signal<void()> changed_;
};

}  // namespace kvn
