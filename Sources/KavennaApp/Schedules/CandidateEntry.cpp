/*
 * Holds one page's selected flag and signals when it changes, while the URL and reason stay as
 * given at creation.
 */
#include "KavennaApp/Schedules/CandidateEntry.hpp"

#include <utility>

namespace kvn {

CandidateEntry::CandidateEntry(std::string url, std::optional<std::string> reason, bool selected)
    : url_(std::move(url)), reason_(std::move(reason)), selected_(selected) {}

Glib::RefPtr<CandidateEntry> CandidateEntry::create(std::string url,
                                                    std::optional<std::string> reason,
                                                    bool selected) {
  return Glib::make_refptr_for_instance<CandidateEntry>(
      new CandidateEntry(std::move(url), std::move(reason), selected));
}

bool CandidateEntry::setSelected(bool selected) {
  // Stopping at an equal value limits the signal to real changes, so a listener that sets the same
  // choice again cannot loop.
  if (selected_ == selected) return false;
  selected_ = selected;
  selectedChanged_.emit();
  return true;
}

}  // namespace kvn
