#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtkmm/togglebutton.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/MainWindow/ItemCardView.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"

namespace kvn::bench {

// Calls `visit` on every widget below `root`, depth first.
void forEachDescendant(Gtk::Widget& root, const std::function<void(Gtk::Widget&)>& visit);

// Whether the widget is drawn and lies, at least in part, inside the scrolled window around it.
bool onScreen(Gtk::Widget& widget);

// The cards of type Card with an entry bound that are on screen below `root`.
template <typename Card>
std::vector<Card*> cardsOnScreen(Gtk::Widget& root) {
  std::vector<Card*> cards;
  forEachDescendant(root, [&](Gtk::Widget& widget) {
    auto* card = dynamic_cast<Card*>(&widget);
    if (card && card->entry() && onScreen(*card)) cards.push_back(card);
  });
  return cards;
}

// The item cards with an entry bound that are on screen, from the grid's own list of the cards
// it made: a walk of the window's widgets would cost the main loop more than the steps it
// measures.
std::vector<ItemCardView*> itemCardsOnScreen(const ItemGridPane& grid);

// The first section of type Section of the detail pane, or null.
template <typename Section>
Section* detailSection(ItemDetailView* pane) {
  if (!pane) return nullptr;
  for (ItemDetailSection* section : pane->sections()) {
    if (auto* found = dynamic_cast<Section*>(section)) return found;
  }
  return nullptr;
}

// The first widget of type Widget below `root` that `test` accepts, or null.
template <typename Widget>
Widget* findBelow(Gtk::Widget& root, const std::function<bool(Widget&)>& test) {
  Widget* found = nullptr;
  forEachDescendant(root, [&](Gtk::Widget& widget) {
    auto* candidate = dynamic_cast<Widget*>(&widget);
    if (!found && candidate && test(*candidate)) found = candidate;
  });
  return found;
}

// The toggle button titled `label` in `window`, or null.
Gtk::ToggleButton* toggleTitled(Gtk::Window* window, const std::string& label);

}  // namespace kvn::bench
