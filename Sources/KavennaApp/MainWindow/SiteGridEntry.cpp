/*
 * Holds a site's row with its highlight and signals listeners when an update changes either.
 */
#include "KavennaApp/MainWindow/SiteGridEntry.hpp"

#include <utility>

namespace kvn {

SiteGridEntry::SiteGridEntry(SiteGroup site, bool isKeyboardSelected)
    : site_(std::move(site)), isKeyboardSelected_(isKeyboardSelected) {}

Glib::RefPtr<SiteGridEntry> SiteGridEntry::create(SiteGroup site, bool isKeyboardSelected) {
  return Glib::make_refptr_for_instance<SiteGridEntry>(
      new SiteGridEntry(std::move(site), isKeyboardSelected));
}

bool SiteGridEntry::update(SiteGroup site, bool isKeyboardSelected) {
  if (site == site_ && isKeyboardSelected == isKeyboardSelected_) return false;
  site_ = std::move(site);
  isKeyboardSelected_ = isKeyboardSelected;
  // Emitted after both values are stored, because a bound card reads them back from the entry
  // while handling the signal.
  changed_.emit();
  return true;
}

}  // namespace kvn
