#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace kvn {

// One clickable row of the sidebar: a symbol and a one-line title, then the count, shown also
// when 0 once it is known. The whole row is the click target; a selected row lies on the
// selection colour. A click does not move the keyboard focus, which stays with the library.
// Main thread only.
class SidebarRow : public Gtk::Button {
 public:
  SidebarRow(const std::string& title, const char* iconName);

  // Shows another title: a recycled tag row taking another tag.
  void setTitle(const std::string& title);

  void setCount(std::int64_t count);
  // Shows no count: the count is not known yet.
  void clearCount();
  void setSelected(bool selected);
  void setIconName(const char* iconName);
  // Draws the symbol in the accent colour (a tag in the filter).
  void setSymbolAccented(bool accented);

  const std::string& title() const { return title_; }
  std::string countText() const { return count_.get_text(); }
  bool isSelected() const { return selected_; }
  std::string iconName() const { return symbol_.get_icon_name(); }

 private:
  // The title: it wraps within the width the column gives it. Asked for its width at a given
  // height, it answers with its width at any height: the toolkit would otherwise search for the
  // narrowest width that fits that height, laying the title out again at every step, which made
  // up most of the library window's first frame. The column's width comes from the split, not
  // from the titles, so the answer changes nothing on screen.
  class Title : public Gtk::Label {
   public:
    explicit Title(const std::string& text) : Gtk::Label(text) {}

   protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
  };

  std::string title_;
  bool selected_ = false;
  Gtk::Box content_;
  Gtk::Image symbol_;
  Title label_;
  Gtk::Label count_;
};

}  // namespace kvn
