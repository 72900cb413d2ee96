#pragma once

#include <optional>
#include <string>

#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/ScheduleInfo.hpp"

namespace kvn {

// The record of one site (one domain): the reminder schedule that applies to all of the site's
// pages and, if known, the URL of its sitemap. Stored as "site.json" in the site's folder under
// "sites" in the library folder; SiteStore is its only reader and writer.
struct SiteMetadata {
  // The site's domain as the writer gave it, in any letter case.
  std::string domain;
  // The site's sitemap URL. No operation of the application sets it; a value found in the file
  // is used, and kept by every save.
  std::optional<std::string> sitemapUrl;
  // The site-wide reminder schedule.
  std::optional<ScheduleInfo> schedule;
  // The whole object the record was read from, into which every save is merged so that keys
  // written by a newer version survive; empty for a record made in memory. Never encoded.
  JSON preservedJSON = JSON::object();

  // A record made in memory, with an empty preserved object.
  explicit SiteMetadata(std::string domain, std::optional<std::string> sitemapUrl = std::nullopt,
                        std::optional<ScheduleInfo> schedule = std::nullopt);

  // "domain", "sitemapUrl" and "schedule"; an absent value is written as null.
  JSON toJSON() const;

  // "domain" is a required text; "sitemapUrl" (a text) and "schedule" (an object in the
  // schedule's stored form) may be missing or null. A wrong type or an unreadable schedule
  // throws DecodingError. The preserved object is left empty; the store fills it.
  static SiteMetadata fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
