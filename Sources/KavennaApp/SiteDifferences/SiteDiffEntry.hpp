#pragma once

#include <optional>

#include <glibmm/object.h>
#include <glibmm/refptr.h>

#include "KavennaApp/SiteDifferences/SiteDiffFailedPage.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffRow.hpp"

namespace kvn {

// One line of the site difference list as its list model holds it: a compared page, or a page
// that could not be compared with the reason. Never changes after it is made. Main thread only.
class SiteDiffEntry : public Glib::Object {
 public:
  static Glib::RefPtr<SiteDiffEntry> compared(SiteDiffRow row);
  static Glib::RefPtr<SiteDiffEntry> failed(const SiteDiffFailedPage& page);

  // The page: id, title and the two capture dates; the ratio is 0 for a failed page.
  const SiteDiffRow& row() const { return row_; }
  // Why the page could not be compared; none for a compared page.
  const std::optional<SiteDiffFailedPage::Reason>& failure() const { return failure_; }

 protected:
  SiteDiffEntry(SiteDiffRow row, std::optional<SiteDiffFailedPage::Reason> failure);

 private:
  SiteDiffRow row_;
  std::optional<SiteDiffFailedPage::Reason> failure_;
};

}  // namespace kvn
