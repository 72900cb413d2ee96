#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureAdjustments.hpp"
#include "KVNCore/Records/CaptureDimensions.hpp"
#include "KVNCore/Records/CaptureFormat.hpp"
#include "KVNCore/Records/CaptureImageReference.hpp"
#include "KVNCore/Records/CaptureStatus.hpp"
#include "KVNCore/Records/CaptureVariants.hpp"
#include "KVNCore/Records/ContentMetadata.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/FailureReason.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/OGPMetadata.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "KVNCore/Records/VideoAsset.hpp"

namespace kvn {

// One capture of a page: one generation of its item, with its PC image, the tablet and
// smartphone images, the page data of that moment, the user's lock, label and note, and the
// scroll videos recorded for it.
struct CaptureGeneration {
  // File name of the PC image inside the item's folder.
  std::optional<std::string> path;
  std::optional<CaptureFormat> format;
  // Pixel size of the PC image.
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  // Output scale of the image (pixels per point).
  std::optional<double> scale;
  CaptureStatus captureStatus = CaptureStatus::pending;
  std::optional<FailureReason> failureReason;
  // A content hash of the image; nothing sets it, a stored value is kept.
  std::optional<std::string> hash;
  // Whether the PC image differs from the previous successful one, and the share of differing
  // pixels (0 to 1) that the change detector reported.
  std::optional<bool> changed;
  std::optional<double> changedRatio;
  // The scheduled time the capture was taken for, when the ingesting caller gave one.
  std::optional<Date> scheduledFor;
  Date capturedAt{};
  std::optional<CaptureVariants> variants;
  // The page adjustments sit here in the record's field order; they are reached through
  // adjustments() and setAdjustments(), which keep empty ones out.
  std::optional<ContentMetadata> content;
  std::optional<OGPMetadata> ogp;
  // The page's description at capture time.
  std::optional<std::string> pageDescription;
  // Pruning never removes a locked generation.
  bool locked = false;
  std::optional<std::string> label;
  std::optional<std::string> note;
  std::vector<VideoAsset> videos;
  // File name of the stored Open Graph image of this capture.
  std::optional<std::string> ogImageFile;

  // A new value is pending, captured at the epoch, with every optional field absent; callers
  // set the fields they know by name. The adjustments are private to keep empty ones out, so the
  // record is not an aggregate and has no designated initialisers.

  // The page adjustments that were active for the capture; never empty ones.
  const std::optional<CaptureAdjustments>& adjustments() const { return adjustments_; }
  // Stores the adjustments, or none when their counts add up to 0: a capture without
  // adjustments records none, even when the value carries region lists.
  void setAdjustments(std::optional<CaptureAdjustments> adjustments);

  // The first video, in list order, whose frame width equals `forWidth`.
  std::optional<VideoAsset> video(std::int64_t forWidth) const;

  // The stored image at a width: the generation's own image for the PC width, the variant's
  // image for the others; none when that image has no path. The status is not looked at.
  std::optional<CaptureImageReference> imageReference(ResponsiveWidth width) const;
  // The references that exist, in the order smartphone, tablet, PC.
  std::vector<CaptureImageReference> imageReferencesSmallToLarge() const;
  // The PC image's size in points, or none for a damaged record (see CaptureDimensions).
  std::optional<CaptureDimensions::Size> pointSize() const;

  // All 22 keys, in the record's field order: absent fields as null, "locked" as a boolean and
  // "videos" as an array, so that the save merge replaces every older stored value.
  JSON toJSON() const;
  // Strict but for "adjustments", which becomes absent when it does not decode or is empty.
  // "locked" and "videos" may be missing or null (false, empty). A video outside the library's
  // limits fails the decoding.
  static CaptureGeneration fromJSON(const JSON& value, const std::string& codingPath = "");

 private:
  // Never holds adjustments whose counts add up to 0; see setAdjustments.
  std::optional<CaptureAdjustments> adjustments_;
};

}  // namespace kvn
