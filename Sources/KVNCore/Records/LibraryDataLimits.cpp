/*
 * Tests raw text, parsed JSON and decoded records against fixed limits, answering true or false.
 * The tests form three stages: isRawJSONNestingSafe counts brackets in bytes before parsing, the
 * JSON object tests walk a parsed value under one node budget and then count particular arrays,
 * and the isValid overloads check a decoded item down through its generations, videos and
 * variants. Cheap length and count tests mostly stand before the loops and calls they bound. No
 * state is kept between calls.
 */
#include "KVNCore/Records/LibraryDataLimits.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/CaptureSummary.hpp"
#include "KVNCore/Records/CaptureVariant.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNCore/Records/OGPMetadata.hpp"
#include "KVNCore/Records/VideoAsset.hpp"

namespace kvn::LibraryDataLimits {

namespace {

bool isWithin(std::int64_t value, std::int64_t lowest, std::int64_t highest) {
  return value >= lowest && value <= highest;
}

// std::string holds UTF-8 bytes, so its size is the byte length the limits count.
bool fitsBytes(std::string_view text, std::int64_t limit) {
  return static_cast<std::int64_t>(text.size()) <= limit;
}

// Needed beside the other two overloads: a std::string converts equally well to string_view and to
// optional, so without this one such calls would be ambiguous.
bool fitsBytes(const std::string& text, std::int64_t limit) {
  return fitsBytes(std::string_view(text), limit);
}

// An absent text passes; only a present one is measured.
bool fitsBytes(const std::optional<std::string>& text, std::int64_t limit) {
  return !text || fitsBytes(std::string_view(*text), limit);
}

bool hasAtMost(std::size_t count, std::int64_t limit) {
  return static_cast<std::int64_t>(count) <= limit;
}

bool isValidDimension(const std::optional<std::int64_t>& value) {
  return !value || isWithin(*value, 1, maximumPixelDimension);
}

// An absent scale passes. A present one must lie above 0 and at most at 16: 16.0 passes, while
// 0.0, NaN and infinity fail.
bool isValidScale(const std::optional<double>& scale) {
  return !scale || (std::isfinite(*scale) && *scale > 0.0 && *scale <= maximumCaptureScale);
}

// Each value is tested alone, never their product, so 1,000,000 by 1,000,000 at scale 16 passes.
bool isValidImageSize(const std::optional<std::int64_t>& width,
                      const std::optional<std::int64_t>& height,
                      const std::optional<double>& scale) {
  return isValidDimension(width) && isValidDimension(height) && isValidScale(scale);
}

// The array under `key` of a JSON object, or null when the key is missing or holds another kind.
const JSON* arrayUnder(const JSON& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return nullptr;
  return &*found;
}

// A "schedule" object's "missedRuns" within its limit; a missing or odd value passes here.
bool hasAcceptableMissedRuns(const JSON& object) {
  const auto schedule = object.find("schedule");
  if (schedule == object.end() || !schedule->is_object()) return true;
  const JSON* missedRuns = arrayUnder(*schedule, "missedRuns");
  return !missedRuns || hasAtMost(missedRuns->size(), maximumMissedRuns);
}

// Just past the quote that closes the string whose text begins at `cursor`, or `end` when the
// string is never closed. A backslash escapes the byte after it, so a quote closes the string
// exactly when an even number of backslashes stands right before it (each pair is one escaped
// backslash). Strings hold most bytes of a record, and memchr passes over their text far
// faster than a test of every byte.
const char* pastClosingQuote(const char* cursor, const char* end) {
  const char* const stringStart = cursor;
  while (cursor < end) {
    const auto* quote =
        static_cast<const char*>(std::memchr(cursor, '"', static_cast<std::size_t>(end - cursor)));
    if (!quote) return end;
    // In a\"b" the first quote has one backslash before it and is skipped, and the second closes
    // the string. In a\\" the quote has two and closes it. The count stops at stringStart, so it
    // never reads in front of the string, and a run ends at any earlier quote, so no backslash is
    // counted for two quotes.
    std::size_t backslashes = 0;
    for (const char* before = quote; before > stringStart && before[-1] == '\\'; --before) {
      ++backslashes;
    }
    if (backslashes % 2 == 0) return quote + 1;
    cursor = quote + 1;
  }
  return end;
}

// Gives each walk its own counter, since isValidJSONValue lowers the one it is handed, and starts
// the outermost value at depth 0.
bool walksWithin(const JSON& object, std::int64_t nodeBudget) {
  std::int64_t remaining = nodeBudget;
  return isValidJSONValue(object, 0, remaining);
}

}  // namespace

bool isValid(const VideoAsset& video) {
  return fitsBytes(video.path, maximumFileNameUTF8Bytes) &&
         isWithin(video.width, 1, maximumPixelDimension) &&
         isWithin(video.viewportHeight, 1, maximumPixelDimension) &&
         std::isfinite(video.durationSeconds) && video.durationSeconds > 0.0 &&
         video.durationSeconds <= maximumVideoDurationSeconds &&
         isWithin(video.fps, 1, maximumVideoFPS) &&
         isWithin(video.byteSize, 0, maximumVideoByteSize);
}

// Runs as a loop without recursion, so deep text cannot exhaust the stack here. Sixty-four open
// brackets pass and the 65th fails at once. Both bracket kinds share one count, so "[}" counts as
// balanced; matching them is left to the parser.
bool isRawJSONNestingSafe(std::string_view data) {
  std::int64_t depth = 0;
  const char* cursor = data.data();
  const char* const end = cursor + data.size();
  while (cursor < end) {
    switch (*cursor++) {
      case '"':
        // Brackets inside a string do not nest, so the scan jumps over it. After an unclosed
        // string the cursor is at the end and the loop stops.
        cursor = pastClosingQuote(cursor, end);
        break;
      case '[':
      case '{':
        if (++depth > maximumJSONNestingDepth) return false;
        break;
      case ']':
      case '}':
        // Stray closers may take the count below zero; the parser refuses such text later.
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

bool isRawJSONNestingSafe(std::span<const std::uint8_t> data) {
  // Views the same bytes as char without copying them; `data` must stay alive during the call.
  return isRawJSONNestingSafe(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Walks depth first and stops at the first failure. A value at depth 64 passes and one at 65
// fails. `remainingNodes` is shared by reference across all branches, so it bounds the whole tree
// and not each container.
bool isValidJSONValue(const JSON& value, std::int64_t depth, std::int64_t& remainingNodes) {
  if (depth > maximumJSONNestingDepth) return false;
  // Testing before decreasing lets a budget of n admit exactly n values. Keys are not counted:
  // {"a":[1,2]} uses four, for the object, the array and the two numbers.
  if (remainingNodes <= 0) return false;
  --remainingNodes;
  switch (value.type()) {
    case JSON::value_t::null:
    case JSON::value_t::boolean:
    case JSON::value_t::number_integer:
    case JSON::value_t::number_unsigned:
      return true;
    case JSON::value_t::number_float:
      // JSON text has no NaN or infinity, but a JSON value built in code can hold one.
      return std::isfinite(value.get<double>());
    case JSON::value_t::string:
      return fitsBytes(value.get_ref<const std::string&>(), maximumMetadataBytes);
    case JSON::value_t::array:
      // Tested before the loop, so an oversized container is refused without visiting its
      // elements.
      if (!hasAtMost(value.size(), maximumJSONContainerElements)) return false;
      for (const JSON& element : value) {
        if (!isValidJSONValue(element, depth + 1, remainingNodes)) return false;
      }
      return true;
    case JSON::value_t::object:
      if (!hasAtMost(value.size(), maximumJSONContainerElements)) return false;
      // The members are read from the map itself: the walk runs over every record of a load.
      for (const auto& [key, element] : value.get_ref<const JSON::object_t&>()) {
        if (!fitsBytes(key, maximumShortStringUTF8Bytes) ||
            !isValidJSONValue(element, depth + 1, remainingNodes)) {
          return false;
        }
      }
      return true;
    // Binary and discarded values, which nlohmann can hold but JSON text cannot express.
    default:
      return false;
  }
}

// The general walk comes first, then the tighter counts of particular arrays: 6,000 plain numbers
// under "captures" pass the walk's limit of 10,000 elements but fail the limit of 5,000 here.
bool isValidMetadataJSONObject(const JSON& object) {
  if (!object.is_object()) return false;
  if (!walksWithin(object, maximumMetadataJSONNodes)) return false;
  if (const JSON* captures = arrayUnder(object, "captures")) {
    if (!hasAtMost(captures->size(), maximumCaptures)) return false;
    for (const JSON& generation : *captures) {
      // A generation that is not an object, or has no "videos" array, gives null and is passed
      // over.
      const JSON* videos = arrayUnder(generation, "videos");
      if (videos && !hasAtMost(videos->size(), maximumVideosPerGeneration)) return false;
    }
  }
  if (const JSON* tags = arrayUnder(object, "tags")) {
    if (!hasAtMost(tags->size(), maximumTags)) return false;
  }
  return hasAcceptableMissedRuns(object);
}

bool isValidSiteJSONObject(const JSON& object) {
  if (!object.is_object()) return false;
  if (!walksWithin(object, maximumSiteJSONNodes)) return false;
  if (object.empty()) return false;
  const auto domain = object.find("domain");
  // Unlike the other keys looked at here, "domain" is required: a missing one or one of another
  // kind fails.
  if (domain == object.end() || !domain->is_string() ||
      !fitsBytes(domain->get_ref<const std::string&>(), maximumSiteDomainUTF8Bytes)) {
    return false;
  }
  const auto sitemapUrl = object.find("sitemapUrl");
  // A missing "sitemapUrl" or one that is not a string passes; only the length of a text is
  // tested.
  if (sitemapUrl != object.end() && sitemapUrl->is_string() &&
      !fitsBytes(sitemapUrl->get_ref<const std::string&>(), maximumShortStringUTF8Bytes)) {
    return false;
  }
  return hasAcceptableMissedRuns(object);
}

bool isValid(const std::optional<OGPMetadata>& ogp) {
  if (!ogp) return true;
  // A new text field of the record must be added to this list, or its length goes untested.
  for (const auto* field : {&ogp->ogTitle, &ogp->ogDescription, &ogp->ogImage, &ogp->ogType,
                            &ogp->ogUrl, &ogp->twitterCard, &ogp->twitterTitle,
                            &ogp->twitterDescription, &ogp->twitterImage}) {
    if (!fitsBytes(*field, maximumTextUTF8Bytes)) return false;
  }
  return true;
}

bool isValid(const CaptureSummary& summary) {
  return isValidImageSize(summary.width, summary.height, summary.scale);
}

bool isValid(const std::optional<CaptureVariant>& variant) {
  return !variant || isValidImageSize(variant->width, variant->height, variant->scale);
}

// Tests the image size, the texts, then the parts. Absent content, Open Graph data and variants
// pass.
bool isValid(const CaptureGeneration& generation) {
  if (!isValidImageSize(generation.width, generation.height, generation.scale)) return false;
  if (!fitsBytes(generation.hash, maximumShortStringUTF8Bytes) ||
      !fitsBytes(generation.pageDescription, maximumTextUTF8Bytes) ||
      !fitsBytes(generation.label, maximumShortStringUTF8Bytes) ||
      !fitsBytes(generation.note, maximumTextUTF8Bytes)) {
    return false;
  }
  if (!hasAtMost(generation.videos.size(), maximumVideosPerGeneration)) return false;
  for (const VideoAsset& video : generation.videos) {
    if (!isValid(video)) return false;
  }
  if (generation.content && !fitsBytes(generation.content->bodyText, maximumTextUTF8Bytes)) {
    return false;
  }
  if (!isValid(generation.ogp)) return false;
  // This branch returns, so a test placed after it would be skipped for generations with variants.
  if (generation.variants) {
    return isValid(generation.variants->tablet) && isValid(generation.variants->sp);
  }
  return true;
}

// Tests run from the item's own fields to its parts and stop at the first failure.
bool isValid(const ItemMetadata& item) {
  // There is no upper bound, so a higher schema version is not refused here.
  if (item.schemaVersion < 1) return false;
  if (!fitsBytes(item.id, maximumFileNameUTF8Bytes)) return false;
  // The length test stands first, so the host policy is never given a URL longer than 65,536
  // bytes.
  if (!fitsBytes(item.url, maximumShortStringUTF8Bytes) ||
      !HostSafetyPolicy::isAllowedRecordedURL(item.url)) {
    return false;
  }
  if (!fitsBytes(item.title, maximumShortStringUTF8Bytes) ||
      !fitsBytes(item.description, maximumTextUTF8Bytes) ||
      !fitsBytes(item.color, maximumShortStringUTF8Bytes)) {
    return false;
  }
  if (!isValid(item.ogp) || !isValid(item.capture)) return false;
  // The counts of generations and tags are tested before the loops below, which bounds the work
  // those loops do.
  if (!hasAtMost(item.captures.size(), maximumCaptures)) return false;
  if (!hasAtMost(item.tags.size(), maximumTags)) return false;
  for (const ItemTag& tag : item.tags) {
    if (!fitsBytes(tag.name, maximumShortStringUTF8Bytes)) return false;
  }
  if (item.content && !fitsBytes(item.content->bodyText, maximumTextUTF8Bytes)) return false;
  // These names get the 255-byte file name limit, not the larger one for short texts.
  for (const std::string& name : LibraryPathPolicy::fileReferences(item)) {
    if (!fitsBytes(name, maximumFileNameUTF8Bytes)) return false;
  }
  for (const CaptureGeneration& generation : item.captures) {
    if (!isValid(generation)) return false;
  }
  if (item.update && (!fitsBytes(item.update->etag, maximumShortStringUTF8Bytes) ||
                      !fitsBytes(item.update->lastModified, maximumShortStringUTF8Bytes) ||
                      !fitsBytes(item.update->contentHash, maximumShortStringUTF8Bytes))) {
    return false;
  }
  // The JSON tests apply the same limit to missed runs, but a record built in memory has not been
  // through them, so the count is tested here too.
  if (item.schedule && (!fitsBytes(item.schedule->rule, maximumShortStringUTF8Bytes) ||
                        !fitsBytes(item.schedule->timezone, maximumShortStringUTF8Bytes) ||
                        !fitsBytes(item.schedule->catchUpPolicy, maximumShortStringUTF8Bytes) ||
                        !hasAtMost(item.schedule->missedRuns.size(), maximumMissedRuns))) {
    return false;
  }
  return true;
}

}  // namespace kvn::LibraryDataLimits
