/*
 * Wraps a tag group in a reference-counted GObject, as a Gio::ListStore requires of its elements.
 */
#include "KavennaApp/ItemDetail/TagSuggestion.hpp"

#include <utility>

namespace kvn {

TagSuggestion::TagSuggestion(TagGroup group) : group_(std::move(group)) {}

Glib::RefPtr<TagSuggestion> TagSuggestion::create(TagGroup group) {
  return Glib::make_refptr_for_instance<TagSuggestion>(new TagSuggestion(std::move(group)));
}

}  // namespace kvn
