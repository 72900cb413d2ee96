#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include <gtkmm/box.h>
#include <gtkmm/gridview.h>
#include <gtkmm/noselection.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/window.h>

#include "KavennaApp/MainWindow/RecycledCards.hpp"
#include "Support/FrameClock.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

// A card of a grid that only tells its keeper when it goes.
class RecycledTestCard : public Gtk::Box {
 public:
  explicit RecycledTestCard(std::function<void(RecycledTestCard&)> forget)
      : forget_(std::move(forget)) {}
  ~RecycledTestCard() override {
    if (forget_) forget_(*this);
  }
  void unbind() {}

 private:
  std::function<void(RecycledTestCard&)> forget_;
};

// The grid view holds the keeper's factory and can outlive the keeper (whoever holds a reference
// on it); slots it places after the keeper has gone are neither set up nor bound by it.
TEST(RecycledCards, AGridViewThatOutlivesItsKeeperNoLongerCallsIt) {
  test::initGtk();
  int made = 0;
  int bound = 0;
  std::optional<RecycledCards<RecycledTestCard>> keeper;
  keeper.emplace(8, [&made](std::function<void(RecycledTestCard&)> forget) {
    ++made;
    return Gtk::make_managed<RecycledTestCard>(std::move(forget));
  });
  keeper->onBind([&bound](const Glib::RefPtr<Gtk::ListItem>&) { ++bound; });
  const Glib::RefPtr<Gtk::StringList> items = Gtk::StringList::create({"first", "second"});
  Gtk::GridView grid(Gtk::NoSelection::create(items), keeper->factory());
  Gtk::Window window;
  window.set_child(grid);
  window.present();
  ASSERT_TRUE(test::waitUntil([&] { return made == 2 && bound == 2; }));

  keeper.reset();
  items->append("third");
  items->append("fourth");
  test::waitForPaintedFrame(GTK_WIDGET(grid.gobj()));
  test::waitForPaintedFrame(GTK_WIDGET(grid.gobj()));
  EXPECT_EQ(made, 2);
  EXPECT_EQ(bound, 2);
  window.unset_child();
}

}  // namespace
}  // namespace kvn
