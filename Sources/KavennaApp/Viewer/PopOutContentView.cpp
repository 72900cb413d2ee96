/*
 * Stacks a bar, a divider and a scrolling row of entry views, and keeps them in step with the
 * controller. Each change signal leads to `update()`, which rebuilds the entry views only when the
 * list of ids differs and otherwise just passes on the display settings.
 */
#include "KavennaApp/Viewer/PopOutContentView.hpp"

#include <gtkmm/adjustment.h>

#include "KavennaApp/Viewer/PopOutWindowController.hpp"

namespace kvn {

PopOutContentView::PopOutContentView(PopOutWindowController& controller)
    : Gtk::Box(Gtk::Orientation::VERTICAL), controller_(controller), bar_(controller) {
  add_css_class("kvn-popout-content");
  append(bar_);
  append(divider_);
  row_.set_halign(Gtk::Align::START);
  row_.set_valign(Gtk::Align::START);
  for (auto margin : {&Gtk::Widget::set_margin_start, &Gtk::Widget::set_margin_end,
                      &Gtk::Widget::set_margin_top, &Gtk::Widget::set_margin_bottom}) {
    (row_.*margin)(12);
  }
  scroller_.set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
  scroller_.add_css_class("kvn-popout-scroller");
  scroller_.set_vexpand(true);
  scroller_.set_hexpand(true);
  scroller_.set_child(row_);
  append(scroller_);
  // The slot captures `this`, so the destructor has to disconnect it before the view is gone.
  changed_ = controller_.signalChanged().connect([this] { update(); });
  update();
}

PopOutContentView::~PopOutContentView() { changed_.disconnect(); }

void PopOutContentView::update() {
  const std::vector<PopOutEntry>& entries = controller_.entries();
  std::vector<std::string> ids;
  for (const PopOutEntry& entry : entries) ids.push_back(entry.id);
  // Order counts in this comparison, so the same entries in another order are rebuilt too.
  if (ids != shownIDs_) {
    // The row lets go of each view before `clear()` destroys it.
    for (const auto& view : entryViews_) row_.remove(*view);
    entryViews_.clear();
    for (const PopOutEntry& entry : entries) {
      entryViews_.push_back(std::make_unique<PopOutEntryView>(entry));
      row_.append(*entryViews_.back());
    }
    shownIDs_ = std::move(ids);
    // A new position starts at its top-left corner.
    scroller_.get_hadjustment()->set_value(0);
    scroller_.get_vadjustment()->set_value(0);
  }
  // This runs on every change, so new views get the current settings at once, and a change of
  // opacity alone keeps the existing views and the scroll position.
  for (const auto& view : entryViews_) {
    view->setImageOpacity(controller_.opacity());
    view->setShowsRegions(controller_.showsAdjustmentRegions());
  }
}

}  // namespace kvn
