#pragma once

#include <string>

#include "KVNPlatform/Base/Date.hpp"

namespace kvn {

// A page of the site that has two comparable captures but could not be compared. The list names
// it with the reason instead of leaving it out, so a site whose image files are gone or damaged
// never looks like a site without pages.
struct SiteDiffFailedPage {
  enum class Reason {
    // An image file is missing, damaged, cut off or not an image the library accepts.
    unreadableImage,
    // Both images were read, but they have no rows in common to compare (a page a few pixels
    // high beside a wide one).
    incomparableImages,
  };

  std::string id;
  std::string title;
  Date olderDate{};
  Date newerDate{};
  Reason reason = Reason::unreadableImage;

  friend bool operator==(const SiteDiffFailedPage&, const SiteDiffFailedPage&) = default;
};

}  // namespace kvn
