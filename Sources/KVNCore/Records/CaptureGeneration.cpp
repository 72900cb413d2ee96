/*
 * Turns a capture generation into JSON and back, and derives image references, video lookups and
 * point sizes from its fields. Encoding writes null for an absent optional field, while decoding
 * reads the whole object through one reader before it fills a generation. Decoding is strict
 * except for the adjustments, which pass through a lenient reader and then the setter that drops
 * those with a zero total. The image lookups treat the PC width as the generation's own fields and
 * take the other widths from its variants.
 */
#include "KVNCore/Records/CaptureGeneration.hpp"

namespace kvn {

namespace {

// Writes an absent record as an explicit null rather than leaving its key out, so a merge by key
// can overwrite an older stored value.
template <typename Record>
JSON optionalRecord(const std::optional<Record>& value) {
  return value ? value->toJSON() : JSON(nullptr);
}

// Adjustments are read leniently: a value that does not decode, or one without any adjustment,
// becomes absent and never makes the generation unreadable.
std::optional<CaptureAdjustments> lenientAdjustments(const KVNJSON::JSONObjectReader& reader) {
  const JSON* value = reader.present("adjustments");
  if (!value) return std::nullopt;
  // Two unrelated failures are absorbed here: DecodingError and the JSON library's own exception.
  // Anything else, such as running out of memory, still propagates.
  try {
    return CaptureAdjustments::fromJSON(*value, reader.pathFor("adjustments"));
  } catch (const DecodingError&) {
    return std::nullopt;
  } catch (const JSON::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void CaptureGeneration::setAdjustments(std::optional<CaptureAdjustments> adjustments) {
  // Only the counts decide. Counts of 0, 2 and 0 total 2 and are kept; 0, 0 and 0 become absent.
  // This is the single place that writes adjustments_, so the private field's rule rests on it.
  if (adjustments && adjustments->totalCount() == 0) adjustments.reset();
  adjustments_ = std::move(adjustments);
}

// Returns a copy, so changing the result leaves the list untouched. With duplicate widths, later
// entries are never reached.
std::optional<VideoAsset> CaptureGeneration::video(std::int64_t forWidth) const {
  for (const auto& video : videos) {
    if (video.width == forWidth) return video;
  }
  return std::nullopt;
}

std::optional<CaptureImageReference> CaptureGeneration::imageReference(
    ResponsiveWidth width) const {
  if (width == ResponsiveWidth::pc) {
    if (!path) return std::nullopt;
    // The parameter hides the field of the same name, so this-> is needed to pass the pixel width
    // rather than the enumeration value.
    return CaptureImageReference(width, *path, this->width, height, scale);
  }
  if (!variants) return std::nullopt;
  const auto variant = variants->variant(width);
  // A variant can exist without a path, so both are checked before the path is dereferenced.
  if (!variant || !variant->path) return std::nullopt;
  return CaptureImageReference(width, *variant->path, variant->width, variant->height,
                               variant->scale);
}

std::vector<CaptureImageReference> CaptureGeneration::imageReferencesSmallToLarge() const {
  std::vector<CaptureImageReference> references;
  // The list fixes the order, and widths without an image are skipped. With only tablet and PC
  // images, index 0 is the tablet, so callers must read each reference's own width instead of
  // relying on its position.
  for (ResponsiveWidth width : {ResponsiveWidth::sp, ResponsiveWidth::tablet, ResponsiveWidth::pc}) {
    if (auto reference = imageReference(width)) references.push_back(std::move(*reference));
  }
  return references;
}

// For example, 2560 by 1600 pixels at scale 2 give 1280 by 800 points.
std::optional<CaptureDimensions::Size> CaptureGeneration::pointSize() const {
  return CaptureDimensions::pointSize(width, height, scale);
}

JSON CaptureGeneration::toJSON() const {
  // Starting from an explicit array makes an empty list come out as [] instead of null.
  JSON videoArray = JSON::array();
  for (const auto& video : videos) videoArray.push_back(video.toJSON());
  return JSON{
      {"path", KVNJSON::optionalValue(path)},
      {"format", optionalRecord(format)},
      {"width", KVNJSON::optionalValue(width)},
      {"height", KVNJSON::optionalValue(height)},
      {"scale", KVNJSON::optionalValue(scale)},
      {"captureStatus", captureStatus.toJSON()},
      {"failureReason", optionalRecord(failureReason)},
      {"hash", KVNJSON::optionalValue(hash)},
      {"changed", KVNJSON::optionalValue(changed)},
      {"changedRatio", KVNJSON::optionalValue(changedRatio)},
      {"scheduledFor", KVNJSON::encodeOptionalDate(scheduledFor)},
      {"capturedAt", KVNJSON::encodeDate(capturedAt)},
      {"variants", optionalRecord(variants)},
      {"adjustments", optionalRecord(adjustments_)},
      {"content", optionalRecord(content)},
      {"ogp", optionalRecord(ogp)},
      {"pageDescription", KVNJSON::optionalValue(pageDescription)},
      {"locked", locked},
      {"label", KVNJSON::optionalValue(label)},
      {"note", KVNJSON::optionalValue(note)},
      {"videos", std::move(videoArray)},
      {"ogImageFile", KVNJSON::optionalValue(ogImageFile)},
  };
}

CaptureGeneration CaptureGeneration::fromJSON(const JSON& value, const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  // Every field is read before any is stored, in document order, so that the first bad field
  // is the one reported.
  auto path = reader.optionalString("path");
  auto format = reader.optional<CaptureFormat>("format", CaptureFormat::fromJSON);
  auto width = reader.optionalInt("width");
  auto height = reader.optionalInt("height");
  auto scale = reader.optionalDouble("scale");
  // The status and capturedAt are the only two keys that must be there.
  auto captureStatus = reader.required<CaptureStatus>("captureStatus", CaptureStatus::fromJSON);
  auto failureReason = reader.optional<FailureReason>("failureReason", FailureReason::fromJSON);
  auto hash = reader.optionalString("hash");
  auto changed = reader.optionalBool("changed");
  auto changedRatio = reader.optionalDouble("changedRatio");
  auto scheduledFor = reader.optionalDate("scheduledFor");
  auto capturedAt = reader.requiredDate("capturedAt");
  auto variants = reader.optional<CaptureVariants>("variants", CaptureVariants::fromJSON);
  // Sits at its place in the field order, but a value that does not decode cannot stop the fields
  // after it from being read.
  auto adjustments = lenientAdjustments(reader);
  auto content = reader.optional<ContentMetadata>("content", ContentMetadata::fromJSON);
  auto ogp = reader.optional<OGPMetadata>("ogp", OGPMetadata::fromJSON);
  auto pageDescription = reader.optionalString("pageDescription");
  auto locked = reader.optionalBool("locked").value_or(false);
  auto label = reader.optionalString("label");
  auto note = reader.optionalString("note");
  auto videos = reader.array<VideoAsset>("videos", VideoAsset::fromJSON, /*required=*/false);
  auto ogImageFile = reader.optionalString("ogImageFile");
  CaptureGeneration generation;
  generation.path = std::move(path);
  generation.format = std::move(format);
  generation.width = width;
  generation.height = height;
  generation.scale = scale;
  generation.captureStatus = std::move(captureStatus);
  generation.failureReason = std::move(failureReason);
  generation.hash = std::move(hash);
  generation.changed = changed;
  generation.changedRatio = changedRatio;
  generation.scheduledFor = scheduledFor;
  generation.capturedAt = capturedAt;
  generation.variants = std::move(variants);
  // The lenient reader can return a decoded value whose counts are all 0. Going through the setter
  // drops it, so a loaded generation keeps the same rule as one built in memory.
  generation.setAdjustments(std::move(adjustments));
  generation.content = std::move(content);
  generation.ogp = std::move(ogp);
  generation.pageDescription = std::move(pageDescription);
  generation.locked = locked;
  generation.label = std::move(label);
  generation.note = std::move(note);
  generation.videos = std::move(videos);
  generation.ogImageFile = std::move(ogImageFile);
  return generation;
}

}  // namespace kvn
