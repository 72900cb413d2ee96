#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <gdkmm/texture.h>
#include <glibmm/refptr.h>

namespace kvn {

// What the item detail pane needs from the application beyond the view model. The application
// backs it with its thumbnail service and the desktop; a test passes its own functions. An empty
// function means the service is missing: the section that needs it shows its placeholder and
// offers no control that would do nothing.
struct ItemDetailServices {
  // One picture decoded on a worker: scaled to fit within maxPixelWidth × maxPixelHeight, from a
  // file of at most maxBytes whose decoded long edge stays within maxLongEdge.
  struct ImageRequest {
    std::filesystem::path file;
    int maxPixelWidth = 0;
    int maxPixelHeight = 0;
    int maxLongEdge = 3000;
    std::int64_t maxBytes = 10'485'760;
  };
  // `done` runs later on the main thread with the texture, or with null when the file is missing,
  // too large or not an image. Dropping the returned interest drops a load still waiting.
  using Done = std::function<void(Glib::RefPtr<Gdk::Texture>)>;
  using Interest = std::shared_ptr<void>;
  std::function<Interest(const ImageRequest&, Done)> loadImage;
};

}  // namespace kvn
