#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "Support/GtkInit.hpp"

namespace kvn {
namespace {

// What the widget answers when the toolkit asks for its tooltip: whether it shows one.
bool answersQuery(Gtk::Widget& widget) {
  GtkTooltip* tooltip = GTK_TOOLTIP(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
  gboolean shows = FALSE;
  g_signal_emit_by_name(widget.gobj(), "query-tooltip", 1, 1, FALSE, tooltip, &shows);
  g_object_unref(tooltip);
  return shows;
}

TEST(QueriedTooltip, TheTextIsHandedOverOnlyWhenAskedAndTheLastOneCounts) {
  test::initGtk();
  Gtk::Button button;
  EXPECT_FALSE(button.get_has_tooltip());

  setQueriedTooltip(button, "first");
  EXPECT_TRUE(button.get_has_tooltip());
  // Nothing was set eagerly: the toolkit had no reason to look for the pointer.
  EXPECT_EQ(gtk_widget_get_tooltip_text(GTK_WIDGET(button.gobj())), nullptr);
  EXPECT_TRUE(answersQuery(button));
  EXPECT_EQ(queriedTooltip(button), "first");

  setQueriedTooltip(button, "second");
  EXPECT_EQ(queriedTooltip(button), "second");
  EXPECT_TRUE(answersQuery(button));

  // An empty text shows no tooltip, and a later text shows again.
  setQueriedTooltip(button, "");
  EXPECT_FALSE(answersQuery(button));
  setQueriedTooltip(button, "third");
  EXPECT_TRUE(answersQuery(button));

  Gtk::Label plain("no tooltip");
  EXPECT_EQ(queriedTooltip(plain), "");
}

}  // namespace
}  // namespace kvn
