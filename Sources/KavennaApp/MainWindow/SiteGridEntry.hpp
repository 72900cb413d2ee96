#pragma once

#include <glibmm/object.h>
#include <glibmm/refptr.h>
#include <sigc++/signal.h>

#include "KavennaApp/Library/SiteGroup.hpp"

namespace kvn {

// One cell of the site grid's list: one site's row and whether the keyboard highlights its
// card. The grid keeps the entry while the site stays in the list and updates it in place, so a
// card bound to it redraws only when its own site changed. The card works out what it shows
// when it is bound, so a list of thousands of sites costs only the cards on screen. Main thread
// only.
class SiteGridEntry : public Glib::Object {
 public:
  static Glib::RefPtr<SiteGridEntry> create(SiteGroup site, bool isKeyboardSelected);

  const SiteGroup& site() const { return site_; }
  bool isKeyboardSelected() const { return isKeyboardSelected_; }

  // Takes the new values; emits `signalChanged` and returns true when either differs.
  bool update(SiteGroup site, bool isKeyboardSelected);

  sigc::signal<void()>& signalChanged() { return changed_; }

 protected:
  SiteGridEntry(SiteGroup site, bool isKeyboardSelected);

 private:
  SiteGroup site_;
  bool isKeyboardSelected_ = false;
  sigc::signal<void()> changed_;
};

}  // namespace kvn
