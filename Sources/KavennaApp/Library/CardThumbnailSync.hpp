#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "KVNCaptureKit/Images/PNGQuantizer.hpp"
#include "KVNCore/Library/LibraryStore.hpp"

namespace kvn {

// The card picture of an item, "thumb-card.png" in its folder: the top of its latest successful
// image, small enough that the grid never decodes a whole page. It is cut again after every
// capture and generation deletion and named in the item summary's `thumbPath` while it is
// current. Decoding and encoding take longer than a frame, so it runs on the library's edit
// worker; it calls the store only and reports to the log, never to the user.
class CardThumbnailSync {
 public:
  // The one name the store accepts for the card picture.
  static constexpr std::string_view fileName = "thumb-card.png";
  // The picture is at most this wide and this tall, cut from an image of the page whose long
  // edge is at most `absoluteMaxLongEdge`: a very tall page gives a narrower picture rather than
  // an enormous intermediate image.
  static constexpr std::int64_t maxPixelWidth = 640;
  static constexpr std::int64_t maxPixelHeight = 360;
  static constexpr std::int64_t absoluteMaxLongEdge = 3000;

  enum class Outcome {
    // A new picture was written and named.
    written,
    // The item has no successful image any more: the picture was removed and unnamed.
    removed,
    // The latest image could not be decoded or encoded: the previous picture stays, named.
    keptPrevious,
    // A step failed (load, name, write or save); logged, the record keeps its previous name.
    failed,
  };

  // Cuts the item's card picture again. `quantization` is the palette quality of the capture
  // save mode, or none for lossless pictures.
  static Outcome sync(const LibraryStore& store, std::string_view itemID,
                      std::optional<PNGQuantizer::Quality> quantization);
};

}  // namespace kvn
