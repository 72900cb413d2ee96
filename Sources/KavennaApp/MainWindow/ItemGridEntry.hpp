#pragma once

#include <glibmm/object.h>
#include <glibmm/refptr.h>
#include <sigc++/signal.h>

#include "KavennaApp/MainWindow/ItemCardContent.hpp"

namespace kvn {

// One cell of the item grid's list: the content and state of one item's card. The grid keeps
// one entry per item for as long as the item stays in the grid and updates it in place, so a
// card bound to it redraws only when its own item or state changed. Main thread only.
class ItemGridEntry : public Glib::Object {
 public:
  static Glib::RefPtr<ItemGridEntry> create(ItemCardContent content, ItemCardState state);

  const ItemCardContent& content() const { return content_; }
  const ItemCardState& state() const { return state_; }

  // Takes the new content and state; returns true when either differs from what the entry held
  // and then emits `signalChanged`, unless `announces` is false: the caller then announces the
  // change later with `announceChange`.
  bool update(ItemCardContent content, ItemCardState state, bool announces = true);
  // Takes the new state without announcing it; returns true when it differs.
  bool setState(const ItemCardState& state);
  void announceChange() { changed_.emit(); }

  sigc::signal<void()>& signalChanged() { return changed_; }

 protected:
  ItemGridEntry(ItemCardContent content, ItemCardState state);

 private:
  ItemCardContent content_;
  ItemCardState state_;
  sigc::signal<void()> changed_;
};

}  // namespace kvn
