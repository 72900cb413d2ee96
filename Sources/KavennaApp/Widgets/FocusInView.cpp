#include "KavennaApp/Widgets/FocusInView.hpp"

#include <gtk/gtk.h>
#include <gtkmm/viewport.h>
#include <gtkmm/window.h>

namespace kvn {

FocusInView::FocusInView(Gtk::ScrolledWindow& scroller, Gtk::Widget& content)
    : scroller_(scroller), content_(content) {
  scroller_.set_child(content_);
  // The scrolled window wraps the content in a viewport, whose own following of the focus is
  // replaced by reveal().
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller_.get_child())) {
    viewport->set_scroll_to_focus(false);
  }
  mapped_ = scroller_.signal_map().connect([this] { watchWindow(); });
  unmapped_ = scroller_.signal_unmap().connect([this] { focusMoved_.disconnect(); });
  if (scroller_.get_mapped()) watchWindow();
}

FocusInView::~FocusInView() {
  mapped_.disconnect();
  unmapped_.disconnect();
  focusMoved_.disconnect();
}

void FocusInView::watchWindow() {
  focusMoved_.disconnect();
  if (auto* window = dynamic_cast<Gtk::Window*>(scroller_.get_root())) {
    focusMoved_ = window->property_focus_widget().signal_changed().connect([this] { reveal(); });
  }
}

void FocusInView::reveal() {
  Gtk::Root* root = scroller_.get_root();
  GtkWidget* focus = root ? gtk_root_get_focus(root->gobj()) : nullptr;
  GtkWidget* content = content_.gobj();
  if (!focus || (focus != content && !gtk_widget_is_ancestor(focus, content))) return;
  // A menu's item: the menu hangs below its button but shows on a surface of its own.
  if (gtk_widget_get_native(focus) != gtk_widget_get_native(content)) return;
  // The text of an entry takes the focus; the whole entry comes into view.
  if (GTK_IS_TEXT(focus) && gtk_widget_get_parent(focus)) focus = gtk_widget_get_parent(focus);
  // Measured in the viewport, whose origin is where the adjustments' values put it.
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(focus, scroller_.get_child()->gobj(), &bounds)) return;
  const auto horizontal = scroller_.get_hadjustment();
  const auto vertical = scroller_.get_vadjustment();
  const double x = horizontal->get_value() + bounds.origin.x;
  const double y = vertical->get_value() + bounds.origin.y;
  horizontal->clamp_page(x, x + bounds.size.width);
  vertical->clamp_page(y, y + bounds.size.height);
}

}  // namespace kvn
