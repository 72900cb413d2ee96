#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "KVNCore/Records/CaptureVariant.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/OGPMetadata.hpp"

namespace kvn {

struct CaptureGeneration;
struct CaptureSummary;
struct ItemMetadata;
struct VideoAsset;

// Named limits and pure tests that bound what the application reads from or writes to the
// library folder, whose files may come from another version or from outside the application.
// None of the tests changes anything; each answers true or false and the caller reports.
// Lengths of text are counted in UTF-8 bytes, and every limit is inclusive.
namespace LibraryDataLimits {

// ---- Limits shared by the video test and the image checks of item records ----

// File names a record references stay within the 255-byte name limit of the common Linux file
// systems (ext4, btrfs, xfs), so every referenced name can exist on disk.
inline constexpr std::int64_t maximumFileNameUTF8Bytes = 255;

// Width and height of an image or video, in pixels or points, from 1 to this value. It lies far
// beyond any real capture and keeps size arithmetic (width times height, times scale) well away
// from 64-bit overflow.
inline constexpr std::int64_t maximumPixelDimension = 1'000'000;

// ---- Limits of the video test ----

// Scroll recordings last at most a few minutes; six minutes leaves room for long pages while a
// damaged or hostile record cannot claim an absurd length. The lower bound is: greater than 0.
inline constexpr double maximumVideoDurationSeconds = 360.0;

// Recordings never run faster than a display refreshes; the lower bound is 1.
inline constexpr std::int64_t maximumVideoFPS = 60;

// 512 MiB: a six-minute H.264 recording at capture sizes stays well below it, and no record may
// make the application trust a larger file. The lower bound is 0.
inline constexpr std::int64_t maximumVideoByteSize = 536'870'912;

// True when a video record lies within the ranges above: path length, frame size, duration,
// frame rate and byte size. `recordedAt` is not tested. Pure, callable from any thread.
bool isValid(const VideoAsset& video);

// ---- Sizes of files and scans ----

// 8 MiB: bytes of one item "metadata.json", read and written, and the UTF-8 length of any one
// string in an item or site object. A record with thousands of generations and long body texts
// stays far below it, while a damaged or hostile file cannot make a load hold much memory.
inline constexpr std::int64_t maximumMetadataBytes = 8'388'608;
// Items read by one library scan: many years of daily captures, yet a bounded start-up.
inline constexpr std::int64_t maximumLoadedLibraryItems = 25'000;
// 256 MiB: item files read by one scan, so a library of oversized records cannot exhaust memory.
inline constexpr std::int64_t maximumLoadedLibraryMetadataBytes = 268'435'456;
// Folder entries looked at by one scan: twice the item limit leaves room for stray entries.
inline constexpr std::int64_t maximumScannedLibraryEntries = 50'000;
// 1 MiB: a site record holds a domain, a sitemap URL and a schedule, far below this.
inline constexpr std::int64_t maximumSiteMetadataBytes = 1'048'576;
// The lock record holds four short values; 64 KiB is generous and keeps a planted file harmless.
inline constexpr std::int64_t maximumLockBytes = 65'536;

// ---- Counts and lengths of one record ----

// Generations of one item: a capture a day for more than thirteen years.
inline constexpr std::int64_t maximumCaptures = 5'000;
// Tags of one item, far beyond what a person assigns by hand.
inline constexpr std::int64_t maximumTags = 1'000;
// Videos of one generation: a few widths with a few retakes each.
inline constexpr std::int64_t maximumVideosPerGeneration = 64;
// 64 KiB: a short text (URL, title, colour, tag name, hash, label, update and schedule texts,
// sitemap URL, every JSON object key); real URLs stay below a few kilobytes.
inline constexpr std::int64_t maximumShortStringUTF8Bytes = 65'536;
// About a million bytes of a long text (description, body text, note, Open Graph fields): the
// body-text budget of a capture with room to spare.
inline constexpr std::int64_t maximumTextUTF8Bytes = 1'000'000;
// Output scale of an image; no display needs more, and the lower bound is: greater than 0.
inline constexpr double maximumCaptureScale = 16.0;

// ---- Fixed values of the JSON tests ----

// Open brackets of raw JSON text and depth of a parsed value: records nest about six deep, and
// a recursive parser must never see deeper text.
inline constexpr std::int64_t maximumJSONNestingDepth = 64;
// Values visited in one item object: 5,000 generations of about forty values each.
inline constexpr std::int64_t maximumMetadataJSONNodes = 200'000;
// Values visited in one site object, which holds far less than an item.
inline constexpr std::int64_t maximumSiteJSONNodes = 20'000;
// Elements of any one JSON array, or keys of any one object.
inline constexpr std::int64_t maximumJSONContainerElements = 10'000;
// Entries of a schedule's "missedRuns" (the schedule keeps the newest hundred).
inline constexpr std::int64_t maximumMissedRuns = 100;
// UTF-8 bytes of a site's "domain": the longest host name DNS allows.
inline constexpr std::int64_t maximumSiteDomainUTF8Bytes = 253;

// ---- JSON tests ----

// True when no point of the text, outside strings, lies inside more than 64 open brackets. Runs
// before any parser sees the bytes; the bytes need not be valid JSON.
bool isRawJSONNestingSafe(std::span<const std::uint8_t> data);
bool isRawJSONNestingSafe(std::string_view data);

// The value walk: true when the value and everything inside it stay within the depth, the
// shared budget of values (`remainingNodes`, decreased for every value visited), the container
// sizes, the key length and the string length, and every number is finite.
bool isValidJSONValue(const JSON& value, std::int64_t depth, std::int64_t& remainingNodes);

// A parsed item object: the walk with 200,000 values, and the counts of generations, videos,
// tags and missed runs. Keys of an unexpected kind are left to the record decoder.
bool isValidMetadataJSONObject(const JSON& object);

// A parsed site object: the walk with 20,000 values, a non-empty object with a "domain" string
// of at most 253 bytes, a short "sitemapUrl" and at most 100 missed runs.
bool isValidSiteJSONObject(const JSON& object);

// ---- Record tests ----

// True when every field of the decoded record and of its parts is within range; the record's
// URL must be an allowed capture URL. Used on every load and before every save.
bool isValid(const ItemMetadata& item);
// The parts of the record test.
bool isValid(const std::optional<OGPMetadata>& ogp);
bool isValid(const CaptureSummary& summary);
bool isValid(const std::optional<CaptureVariant>& variant);
bool isValid(const CaptureGeneration& generation);

}  // namespace LibraryDataLimits

}  // namespace kvn
