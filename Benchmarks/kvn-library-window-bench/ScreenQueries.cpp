/*
 * Answers which widgets are on screen and finds them by title, either by walking the widget tree
 * or from the grid's own cards.
 */
#include "ScreenQueries.hpp"

#include <gtk/gtk.h>

namespace kvn::bench {

void forEachDescendant(Gtk::Widget& root, const std::function<void(Gtk::Widget&)>& visit) {
  // The next sibling is read after the visit, so `visit` must not remove the child from its
  // parent.
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    visit(*child);
    forEachDescendant(*child, visit);
  }
}

bool onScreen(Gtk::Widget& widget) {
  if (!widget.get_mapped() || widget.get_width() <= 0) return false;
  GtkWidget* scroller = gtk_widget_get_ancestor(widget.gobj(), GTK_TYPE_SCROLLED_WINDOW);
  if (!scroller) return true;
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget.gobj(), scroller, &bounds)) return false;
  const double height = gtk_widget_get_height(scroller);
  const double width = gtk_widget_get_width(scroller);
  // Bounds are relative to the scroller, and touching an edge is not enough: a card at y = -200
  // that is 200 high ends at 0 and counts as off screen.
  return bounds.origin.y < height && bounds.origin.y + bounds.size.height > 0 &&
         bounds.origin.x < width && bounds.origin.x + bounds.size.width > 0;
}

std::vector<ItemCardView*> itemCardsOnScreen(const ItemGridPane& grid) {
  std::vector<ItemCardView*> cards;
  for (ItemCardView* card : grid.cards()) {
    if (card->entry() && onScreen(*card)) cards.push_back(card);
  }
  return cards;
}

Gtk::ToggleButton* toggleTitled(Gtk::Window* window, const std::string& label) {
  if (!window) return nullptr;
  return findBelow<Gtk::ToggleButton>(
      *window, [&](Gtk::ToggleButton& button) { return button.get_label().raw() == label; });
}

}  // namespace kvn::bench
