#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <glib-object.h>
#include <gtkmm/listitem.h>
#include <gtkmm/signallistitemfactory.h>
#include <sigc++/connection.h>

namespace kvn {

// The factory of a grid of cards that keeps the cards the grid view lets go of for the slots it
// places next. The toolkit's grid drops every slot when its list is replaced or shrinks and
// places new ones when it grows; each slot of its own would build or destroy a whole card, and a
// grid that swaps a list of many cards for one of few would destroy them all in one turn. Here a
// slot takes a kept card when there is one, and a slot dropped hands its card back to be kept, up
// to `maximumSpare` cards; a card is destroyed only past that number or with the grid.
//
// The factory's slots are not selectable or activatable: the cards draw their own state and take
// their own clicks. The grid binds the cards through `onBind`; a slot let go of unbinds its card
// here.
//
// Owned by the pane that owns the grid view and declared after it, so that it goes first: it
// drops its references on the cards then, and the grid view's slots drop theirs after. The grid
// view holds the factory and may outlive both (whoever holds a reference on it), so the factory's
// handlers, the pane's binding among them, end with this. Main thread only.
template <typename Card>
class RecycledCards {
 public:
  // Builds a card for a slot; `forget` is to be called as the card is destroyed.
  using Make = std::function<Card*(std::function<void(Card&)> forget)>;

  RecycledCards(std::size_t maximumSpare, Make make)
      : maximumSpare_(maximumSpare),
        make_(std::move(make)),
        factory_(Gtk::SignalListItemFactory::create()) {
    handlers_ = {
        factory_->signal_setup().connect(
            [this](const Glib::RefPtr<Gtk::ListItem>& slot) { setup(slot); }),
        factory_->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& slot) {
          if (auto* card = dynamic_cast<Card*>(slot->get_child())) card->unbind();
        }),
        factory_->signal_teardown().connect(
            [this](const Glib::RefPtr<Gtk::ListItem>& slot) { teardown(slot); }),
    };
  }

  ~RecycledCards() {
    // The grid view lets go of its slots after this; the references held here go now, which
    // ends the spare cards and leaves the others to their slots.
    for (sigc::connection& handler : handlers_) handler.disconnect();
    spare_.clear();
    for (Card* card : std::vector<Card*>(*cards_)) card->unreference();
  }

  RecycledCards(const RecycledCards&) = delete;
  RecycledCards& operator=(const RecycledCards&) = delete;

  const Glib::RefPtr<Gtk::SignalListItemFactory>& factory() const { return factory_; }
  // Binds the card of a slot to the slot's item, for as long as this exists.
  void onBind(std::function<void(const Glib::RefPtr<Gtk::ListItem>&)> bind) {
    handlers_.push_back(factory_->signal_bind().connect(std::move(bind)));
  }
  // The cards made that still exist, in a slot or kept.
  const std::vector<Card*>& cards() const { return *cards_; }
  std::size_t spareCount() const { return spare_.size(); }

 private:
  // The key under which a slot keeps its card.
  static constexpr const char* slotCardKey = "kvn-recycled-card";

  void setup(const Glib::RefPtr<Gtk::ListItem>& slot) {
    slot->set_selectable(false);
    slot->set_activatable(false);
    Card* card = nullptr;
    if (!spare_.empty()) {
      card = spare_.back();
      spare_.pop_back();
    } else {
      card = make_([registry = std::weak_ptr<std::vector<Card*>>(cards_)](Card& gone) {
        if (const auto cards = registry.lock()) {
          cards->erase(std::remove(cards->begin(), cards->end(), &gone), cards->end());
        }
      });
      cards_->push_back(card);
      // A reference of this keeper's own, so a card outlives the slot that drops it.
      card->reference();
    }
    g_object_set_data(G_OBJECT(slot->gobj()), slotCardKey, card);
    slot->set_child(*card);
  }

  void teardown(const Glib::RefPtr<Gtk::ListItem>& slot) {
    // Found through the slot rather than as its child: the toolkit may have taken the child
    // out already.
    auto* card = static_cast<Card*>(g_object_get_data(G_OBJECT(slot->gobj()), slotCardKey));
    if (!card) return;
    g_object_set_data(G_OBJECT(slot->gobj()), slotCardKey, nullptr);
    if (slot->get_child() == card) slot->unset_child();
    card->unbind();
    if (spare_.size() < maximumSpare_) {
      spare_.push_back(card);
    } else {
      card->unreference();
    }
  }

  std::size_t maximumSpare_;
  Make make_;
  Glib::RefPtr<Gtk::SignalListItemFactory> factory_;
  std::vector<sigc::connection> handlers_;
  std::vector<Card*> spare_;
  // Shared with the cards' forget functions, since a card may go after its keeper.
  std::shared_ptr<std::vector<Card*>> cards_ = std::make_shared<std::vector<Card*>>();
};

}  // namespace kvn
