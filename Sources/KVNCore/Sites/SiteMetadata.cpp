/*
 * Converts a site record to a JSON object and back under the same three keys; preservedJSON takes
 * no part in either direction.
 */
#include "KVNCore/Sites/SiteMetadata.hpp"

namespace kvn {

SiteMetadata::SiteMetadata(std::string domain, std::optional<std::string> sitemapUrl,
                           std::optional<ScheduleInfo> schedule)
    : domain(std::move(domain)), sitemapUrl(std::move(sitemapUrl)), schedule(std::move(schedule)) {}

JSON SiteMetadata::toJSON() const {
  JSON object = JSON::object();
  object["domain"] = domain;
  object["sitemapUrl"] = KVNJSON::optionalValue(sitemapUrl);
  // The key is written even without a schedule, so the object has the same three keys for every
  // record.
  object["schedule"] = schedule ? schedule->toJSON() : JSON(nullptr);
  return object;
}

SiteMetadata SiteMetadata::fromJSON(const JSON& value, const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  // The constructor needs a domain, so this key is read before the optional ones.
  SiteMetadata record(reader.requiredString("domain"));
  record.sitemapUrl = reader.optionalString("sitemapUrl");
  record.schedule =
      reader.optional<ScheduleInfo>("schedule", [](const JSON& schedule, const std::string& path) {
        return ScheduleInfo::fromJSON(schedule, path);
      });
  return record;
}

}  // namespace kvn
