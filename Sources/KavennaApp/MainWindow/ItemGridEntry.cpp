/*
 * Stores a card's content and state, comparing before each write so that equal values change
 * nothing and emit nothing.
 */
#include "KavennaApp/MainWindow/ItemGridEntry.hpp"

#include <utility>

namespace kvn {

ItemGridEntry::ItemGridEntry(ItemCardContent content, ItemCardState state)
    : content_(std::move(content)), state_(state) {}

Glib::RefPtr<ItemGridEntry> ItemGridEntry::create(ItemCardContent content, ItemCardState state) {
  // Takes over the reference that new created, without adding another.
  return Glib::make_refptr_for_instance<ItemGridEntry>(
      new ItemGridEntry(std::move(content), state));
}

bool ItemGridEntry::update(ItemCardContent content, ItemCardState state, bool announces) {
  if (content == content_ && state == state_) return false;
  content_ = std::move(content);
  state_ = state;
  // Emitted after both values are stored, so handlers read the new pair.
  if (announces) changed_.emit();
  return true;
}

bool ItemGridEntry::setState(const ItemCardState& state) {
  if (state == state_) return false;
  state_ = state;
  return true;
}

}  // namespace kvn
