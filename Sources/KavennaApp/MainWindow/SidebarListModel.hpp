#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <giomm/liststore.h>
#include <gtkmm/widget.h>
#include "KavennaApp/Library/TagGroup.hpp"
#include "KavennaApp/MainWindow/SidebarEntry.hpp"
#include "KavennaApp/Widgets/PartByPartFill.hpp"

namespace kvn {

// The entries of the sidebar's list, top to bottom: the rows always shown, then, while the
// library has tags, the tag section's header, and, while the section is open, the untagged row
// and one entry per tag. Every change reaches the list as splices of only the entries that
// came or went, so the list view keeps the rows of the rest; a tag that stays keeps its entry,
// which takes its new count and mark in place.
//
// The list view makes a row for each of the first 200 or so entries from its scroll position,
// and making a row takes time: a section opening on thousands of tags lists them a part a main
// loop turn until the list reaches past those rows, and the rest at once. Main thread only.
class SidebarListModel {
 public:
  // The widgets of the fixed entries; all must outlive the model.
  SidebarListModel(const std::vector<Gtk::Widget*>& leading, Gtk::Widget& tagHeader,
                   Gtk::Widget& untagged);
  SidebarListModel(const SidebarListModel&) = delete;
  SidebarListModel& operator=(const SidebarListModel&) = delete;

  Glib::RefPtr<Gio::ListStore<SidebarEntry>> list() const { return store_; }

  // Brings the tag entries to `tags`, in their order, each marked when `selected` holds its
  // name. The tags kept in the same order keep their entries; each run of tags that left or
  // came between them is one splice. An edit of more runs than `maximumSplices` (a reload that
  // moved many counts) is one splice of the span that changed, which hands back the entries of
  // the tags that stay.
  void setTags(const std::vector<TagGroup>& tags, const std::set<std::string>& selected);
  // Lists the tag section's header when `shown`, and the untagged row and the tags after it
  // when `shown` and `expanded`.
  void showTagSection(bool shown, bool expanded);

  // Whether the list holds the header, and the untagged row and the tags.
  bool listsTagSection() const { return headerListed_; }
  bool listsTags() const { return tagsListed_; }
  // Whether the open section still lists only the first part of its tags.
  bool isFilling() const { return tagsListed_ && listedTags_ < tags_.size(); }
  // The tags' names in their order, whether or not the section is open.
  std::vector<std::string> tagNames() const;
  // The position in the list of a tag's entry; none while the tags are not listed (or not
  // yet) or the library has no such tag.
  std::optional<unsigned> tagPosition(const std::string& name) const;

  // The most splices one change of the tags makes one by one.
  static constexpr std::size_t maximumSplices = 8;
  // The tags listed in one turn while the section fills, and how many are listed that way: the
  // rest only adds entries past the rows the list view makes, and comes at once.
  static constexpr std::size_t tagsPerTurn = 40;
  static constexpr std::size_t tagsListedInParts = 240;

 private:
  using Entries = std::vector<Glib::RefPtr<SidebarEntry>>;

  bool hasNames(const std::vector<TagGroup>& tags) const;
  void replaceChangedSpan(const std::vector<TagGroup>& tags, const std::set<std::string>& selected);
  void spliceTags(std::size_t position, std::size_t removed, Entries inserted);
  // The section's entries after the leading rows as listed with these states, with the first
  // `tagCount` tags.
  Entries sectionEntries(bool header, bool tags, std::size_t tagCount) const;
  unsigned tagsStart() const;
  // Lists the next part of the tags; whether more are left.
  bool fill();
  void keepFilling();

  Glib::RefPtr<Gio::ListStore<SidebarEntry>> store_;
  std::size_t leadingCount_ = 0;
  Glib::RefPtr<SidebarEntry> header_;
  Glib::RefPtr<SidebarEntry> untagged_;
  // Every tag's entry, in the list or not.
  Entries tags_;
  bool headerListed_ = false;
  bool tagsListed_ = false;
  // The number of tags in the list while the section is open: the first ones of `tags_`.
  std::size_t listedTags_ = 0;
  PartByPartFill filling_{[this] { return fill(); }};
};

}  // namespace kvn
