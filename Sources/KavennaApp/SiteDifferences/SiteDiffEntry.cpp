/*
 * Makes the list's entries through two factories, one for a compared page and one for a failed
 * one, and keeps both as a row plus an optional reason.
 */
#include "KavennaApp/SiteDifferences/SiteDiffEntry.hpp"

#include <utility>

namespace kvn {

SiteDiffEntry::SiteDiffEntry(SiteDiffRow row, std::optional<SiteDiffFailedPage::Reason> failure)
    : row_(std::move(row)), failure_(failure) {}

Glib::RefPtr<SiteDiffEntry> SiteDiffEntry::compared(SiteDiffRow row) {
  // The RefPtr takes over the reference the new object starts with.
  return Glib::make_refptr_for_instance<SiteDiffEntry>(new SiteDiffEntry(std::move(row), std::nullopt));
}

Glib::RefPtr<SiteDiffEntry> SiteDiffEntry::failed(const SiteDiffFailedPage& page) {
  // The ratio 0 only fills the row; the reason marks the failure.
  return Glib::make_refptr_for_instance<SiteDiffEntry>(
      new SiteDiffEntry(SiteDiffRow{.id = page.id,
                                    .title = page.title,
                                    .changedRatio = 0,
                                    .olderDate = page.olderDate,
                                    .newerDate = page.newerDate},
                        page.reason));
}

}  // namespace kvn
