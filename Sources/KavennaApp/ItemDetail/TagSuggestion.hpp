#pragma once

#include <glibmm/object.h>
#include <glibmm/refptr.h>

#include "KavennaApp/Library/TagGroup.hpp"

namespace kvn {

// One tag of the library offered for the item, as the tags section's list model holds it. Never
// changes after it is made. Main thread only.
class TagSuggestion : public Glib::Object {
 public:
  static Glib::RefPtr<TagSuggestion> create(TagGroup group);

  const TagGroup& group() const { return group_; }

 protected:
  explicit TagSuggestion(TagGroup group);

 private:
  TagGroup group_;
};

}  // namespace kvn
