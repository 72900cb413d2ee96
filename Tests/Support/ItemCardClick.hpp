#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "KavennaApp/MainWindow/ItemCardView.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"
#include "Support/LibraryWindowFixture.hpp"
#include "Support/MainLoop.hpp"
#include "Support/RealPointer.hpp"

namespace kvn::test {

// Clicks the card of `itemID` in the library window's item grid with the real pointer, as the
// user clicks a card they see: the grid brings the card into view and the window settles, then
// the point to click (the middle of the card across, a third of it down, on its picture) is
// checked to lie on the card before the pointer goes there. A failure names the step that
// failed.
inline ::testing::AssertionResult clickItemCard(LibraryWindowFixture& window,
                                                const std::string& itemID, int button = 1) {
  ItemGridPane& grid = window.content().gridPane().itemGrid();
  const std::optional<std::size_t> position = grid.model().position(itemID);
  if (!position) {
    return ::testing::AssertionFailure()
           << "bringing the card into view: the grid does not list the item " << itemID;
  }
  gtk_widget_activate_action(GTK_WIDGET(grid.grid().gobj()), "list.scroll-to-item", "u",
                             static_cast<guint>(*position));
  window.settle();
  ItemCardView* card = nullptr;
  if (!waitUntil([&] {
        card = grid.cardFor(itemID);
        return card && card->get_mapped() && card->get_width() > 0;
      })) {
    return ::testing::AssertionFailure()
           << "settling: no card on screen shows the item " << itemID;
  }
  const double x = card->get_width() / 2.0;
  const double y = card->get_height() / 3.0;
  if (GtkWidget* under = RealPointer::widgetUnder(GTK_WIDGET(card->gobj()), x, y);
      under != GTK_WIDGET(card->gobj()) &&
      (!under || !gtk_widget_is_ancestor(under, GTK_WIDGET(card->gobj())))) {
    return ::testing::AssertionFailure()
           << "checking the point: (" << x << ", " << y << ") of the card of " << itemID
           << " lies under " << (under ? G_OBJECT_TYPE_NAME(under) : "nothing") << " "
           << (under ? gtk_widget_get_css_name(under) : "");
  }
  if (!RealPointer::click(GTK_WIDGET(card->gobj()), x, y, button)) {
    return ::testing::AssertionFailure() << "clicking: the pointer could not click the card";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kvn::test
