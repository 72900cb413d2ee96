#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Sites/SitemapKind.hpp"
#include "KVNCore/Sites/SitemapParseResult.hpp"

namespace kvn {

// Reads sitemap documents (a list of pages or an index of sitemaps) and the sitemap lines of
// robots.txt. Pure: bytes or text in, location texts out. Every dimension has a limit, so a large
// or hostile file cannot make it use unbounded memory or time; a document type declaration is
// refused outright, so no declared entity is ever expanded and nothing outside the document is
// ever loaded. A document in another encoding than UTF-8 is converted to UTF-8 before it is
// parsed, so that its markup can be measured before the XML parser reads it. Safe on any
// thread; nothing is thrown and nothing is logged.
namespace SitemapParser {

// Upper bound of the location limit of one document; the sitemap protocol allows 50,000, but a
// site's page list is offered to the user in full and must stay reviewable.
inline constexpr std::int64_t maxURLs = 5000;
// Longest location text, in UTF-8 bytes; longer than any URL a browser or server accepts.
inline constexpr std::size_t maxURLBytes = 8192;
// The part of robots.txt that is read: Google reads 500 KiB, and sitemap lines come first in
// practice.
inline constexpr std::size_t maxRobotsBytes = 524288;
// Most sitemap lines taken from robots.txt; real sites list a handful.
inline constexpr std::size_t maxRobotsSitemapURLs = 50;
// Most bytes of a document that are parsed: the protocol's own limit of 50 MB uncompressed is
// more than 5,000 locations need; 20 MiB holds them with generous per-entry metadata.
inline constexpr std::size_t maxDocumentBytes = 20971520;
// Most location elements looked at, so a document of empty or oversized entries cannot keep
// the parser busy once the kept-location limit can no longer be reached in good faith.
inline constexpr std::int64_t maxProcessedLocations = 10000;
// Most attributes, namespace declarations included, of one element. A sitemap element carries
// a handful; the XML parser compares every attribute of an element with every other, so an
// element of hundreds of thousands would hold it for minutes.
inline constexpr std::int64_t maxAttributesPerElement = 256;

// Parses a sitemap or sitemap index. `maxURLs` is clamped to 0…maxURLs. Never fails: every
// problem shows as kind unknown, fewer locations, or `truncated`. A document type declaration
// in any encoding, and an element with more than maxAttributesPerElement attributes, refuse the
// whole document (kind unknown, no locations, truncated). `isCancelled`, when given, is asked
// now and then; once it answers true the parse stops and returns what it found so far, marked
// truncated.
SitemapParseResult parse(std::string_view data, std::int64_t maxURLs,
                         const std::function<bool()>& isCancelled = {});

// The sitemap location texts named by "Sitemap:" lines of a robots.txt text, in order, without
// duplicates, at most maxRobotsSitemapURLs. Only the first maxRobotsBytes are read.
std::vector<std::string> sitemapURLs(std::string_view robots);

}  // namespace SitemapParser

}  // namespace kvn
