#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdkmm/texture.h>
#include <glibmm/refptr.h>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNCore/Records/VideoAsset.hpp"
#include "KavennaApp/Library/PreviewSource.hpp"

namespace kvn {

// What the item detail pane needs from the application beyond the view model. The application
// backs it with its thumbnail service and the desktop; a test passes its own functions. An empty
// function means the service is missing: the section that needs it shows its placeholder and
// offers no control that would do nothing (the control is shown disabled).
struct ItemDetailServices {
  // One picture decoded on a worker: scaled to fit within maxPixelWidth × maxPixelHeight, from a
  // file of at most maxBytes whose decoded long edge stays within maxLongEdge.
  struct ImageRequest {
    // What the file is, which decides how it is checked and cut.
    enum class Kind {
      // A stored capture: shrunk to maxPixelWidth wide (long edge within maxLongEdge) and cut
      // from the top to maxPixelHeight rows.
      capturePreview,
      // An image downloaded from the page (favicon, Open Graph image): checked on its header
      // against the page-image limits with maxBytes, then shrunk to a long edge of
      // maxPixelWidth. An image whose header claims an oversized picture is refused unread.
      pageImage,
    };
    std::filesystem::path file;
    int maxPixelWidth = 0;
    int maxPixelHeight = 0;
    int maxLongEdge = 3000;
    std::int64_t maxBytes = 10'485'760;
    Kind kind = Kind::capturePreview;
    // Distinguishes files rewritten under the same name (the capture time of their generation);
    // part of the cache key.
    std::string cacheVersion;
  };
  // `done` runs later on the main thread with the texture, or with null when the file is missing,
  // too large or not an image. Dropping the returned interest drops a load still waiting.
  using Done = std::function<void(Glib::RefPtr<Gdk::Texture>)>;
  using Interest = std::shared_ptr<void>;
  std::function<Interest(const ImageRequest&, Done)> loadImage;

  // The capture widths in points as the settings give them now; empty: the built-in sizes.
  std::function<CaptureWidths()> captureWidths;

  // ---- The desktop ----

  // Shows a file or folder selected in the file manager (falling back to opening its folder).
  std::function<void(const std::filesystem::path&)> revealInFileManager;
  // Opens a web address in the user's browser.
  std::function<void(const std::string& uri)> openURL;

  // ---- Windows of their own (the pane only asks) ----

  // The pop-out image viewer on `sources` with the window title; `initialIndex` equal to the
  // number of sources shows all widths side by side.
  std::function<void(const std::string& title, const std::vector<PreviewSource>& sources,
                     std::size_t initialIndex)>
      openPreview;
  // The read-only body-text window.
  std::function<void(const std::string& title, const std::optional<std::string>& bodyText)>
      openBodyText;
  // The generation comparison window of an item.
  std::function<void(const std::string& itemID)> openComparison;
  // The scroll-video recording window for the item's generation named by its image path.
  std::function<void(const std::string& itemID, const std::string& generationPath,
                     const std::string& url)>
      recordVideo;
  // The social-card preview window of an item.
  std::function<void(const std::string& itemID)> openSocialPreview;

  // ---- Exports (each runs its own panels and reports through the view model) ----

  // One stored image of one width offered for export.
  struct ExportEntry {
    // "PC（1280px）".
    std::string menuTitle;
    std::filesystem::path url;
    // "sp", "tablet" or "pc", used in the names of exported files.
    std::string suffix;
  };
  // Exports `entries` of `generation` of the item: one entry unchanged (parts 1) or split into
  // 2, 3 or 4 parts; two or more entries (parts 1) all into a folder.
  std::function<void(const std::string& itemID, const std::vector<ExportEntry>& entries,
                     const CaptureGeneration& generation, int parts)>
      exportImages;
  // Exports a stored scroll video as MP4, or as GIF when `asGIF`.
  std::function<void(const std::string& itemID, const VideoAsset& video, bool asGIF)> exportVideo;
};

}  // namespace kvn
