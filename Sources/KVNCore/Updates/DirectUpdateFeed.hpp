#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

// The release feed of the direct-download channel: a small JSON document on the product's web
// site that names the newest release, and the decision whether that release is offered to this
// installation. Pure values and functions; no network, no storage. Safe on any thread.
struct DirectUpdateFeed {
  // The newest release as the feed names it.
  struct Release {
    // The marketing version, a version string (three dot-separated decimal parts).
    std::string version;
    std::int64_t build = 0;
    // The oldest operating-system version that runs the release, a version string.
    std::string minimumOS;
    // The release's download page, opened for the user.
    std::string url;

    bool operator==(const Release&) const = default;

    // Reads the object under "latest"; every key is required, other keys are ignored.
    static Release fromJSON(const JSON& value, const std::string& codingPath = "");
  };

  // The only layout version of the document this version reads.
  static constexpr std::int64_t supportedSchemaVersion = 1;
  // The product identifier and channel a feed for this application names.
  static constexpr std::string_view productIdentifier = "kavenna";
  static constexpr std::string_view channelName = "direct";
  // The largest value of one part of a version string. Six digits leave room for any real
  // numbering scheme, and the bound keeps every comparison well inside 64-bit integers.
  static constexpr std::int64_t maximumVersionPart = 999'999;

  std::int64_t schemaVersion = 0;
  std::string product;
  std::string channel;
  // Absent or null in the document: no release.
  std::optional<Release> latest;

  // Reads the document; throws DecodingError for a missing required key, a value of the wrong
  // type or a "url" that is not a URL. Keys other than the listed ones are ignored.
  static DirectUpdateFeed fromJSON(const JSON& value, const std::string& codingPath = "");

  // Parses the bytes as JSON text and reads the document; text that is not JSON throws
  // DecodingError (dataCorrupted) as well.
  static DirectUpdateFeed decode(std::span<const std::uint8_t> bytes);

  // True when the feed is the layout version this version reads, for this product and the
  // direct channel (exact comparisons, no case folding or trimming).
  bool isForThisApplication() const;

  // The release on offer for an installation running `currentVersion` with build
  // `currentBuild` on an operating system of version `osVersion` ("major.minor.patch"), or
  // none. The release page must be an https page on `productHost` ("/download.html" or
  // "/en/download.html", nothing else in the URL). Never fails: every invalid input gives none.
  std::optional<Release> available(std::string_view currentVersion, std::int64_t currentBuild,
                                   std::string_view osVersion, std::string_view productHost) const;

  // Whether `url` is a release page that may be opened for the user (the last test of
  // available()).
  static bool isSafeReleasePageURL(std::string_view url, std::string_view productHost);

 private:
  // The three parts of a version string, or none when the text is not one.
  static std::optional<std::array<std::int64_t, 3>> components(std::string_view version);
  // -1, 0 or 1, part by part, the first part weighing most.
  static int compare(std::span<const std::int64_t> left, std::span<const std::int64_t> right);
};

}  // namespace kvn
