#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNCore/Sites/SiteMetadata.hpp"
#include "KVNCore/Sites/SiteStoreError.hpp"

namespace kvn {

// The only reader and writer of the site records of one library: "sites/<domain>/site.json",
// the domain in lower case. Records read or written are cached by lower-cased domain for the
// life of the store, including the fact that a file was absent; a file changed on disk by
// something else is not seen again once its domain has been read. Used from the main thread
// only; it takes no lock.
//
// Folders on the way are never followed through symbolic links: a "sites" folder or site folder
// that is a link, or not a folder, is refused with `unsafeDomain`.
class SiteStore {
 public:
  // The name of the folder of site folders inside the library folder.
  static constexpr std::string_view sitesFolderName = "sites";
  // The name of a site's record file inside its folder.
  static constexpr std::string_view siteFileName = "site.json";

  // Touches no file.
  explicit SiteStore(std::filesystem::path libraryURL,
                     FileManager& fileManager = FileManager::standard());

  const std::filesystem::path& libraryURL() const { return libraryURL_; }

  // The site's record, or none when it has no file (a dangling link counts as no file). A
  // domain read before is answered from the cache without touching the disk. Throws
  // SiteStoreError, the open or status error of the file, a JSON parse error or a
  // DecodingError; a failed load leaves the cache as it was.
  std::optional<SiteMetadata> loadSite(std::string_view domain);

  // The record to change when the user edits a site: the stored record, or a new record with no
  // sitemap URL only when the site has no file. Every other failure of the load is thrown, so
  // that a damaged or unreadable file is never replaced by a record that lacks its sitemap URL
  // and the keys of a newer version.
  SiteMetadata loadSiteForUpdate(std::string_view domain);

  // Writes the record as "site.json" (atomically, pretty-printed, keys sorted, at most
  // LibraryDataLimits::maximumSiteMetadataBytes) merged into the
  // object it was read from, and caches it. When a "site.json" exists it must read as a valid
  // record of the same site, else its read failure is thrown and nothing is written. A record
  // made in memory (empty preserved object) is merged into the stored object, and keeps the
  // stored sitemap URL when it has none. Throws SiteStoreError, the atomic writer's errors and
  // system errors; on failure the old file and the cache stay as they were.
  void saveSite(const SiteMetadata& site);

  // The domain's folder, "sites/<lower-cased domain>", after every safety check; a missing
  // folder is no failure. Throws `unsafeDomain`.
  std::filesystem::path siteDirectoryURL(std::string_view domain);
  // The domain's "site.json" inside that folder. Throws `unsafeDomain`.
  std::filesystem::path siteJSONURL(std::string_view domain);

  // True when the text may name a site folder: 1 to 253 bytes of ASCII letters, digits, "-" and
  // "."; every dot-separated label 1 to 63 characters, none beginning or ending with "-".
  static bool isValidDomainKey(std::string_view key);

  // The domain with full Unicode lower-casing, the key of folders and of the cache.
  static std::string domainKey(std::string_view domain);

 private:
  // Reads the file of the given lower-cased key without the cache; none when there is no file.
  // `domainAsGiven` is what a `siteNotDictionary` error carries.
  std::optional<SiteMetadata> readSiteFile(const std::string& key, std::string_view domainAsGiven);
  // Creates a folder if needed, flushed into its parent so that a record written in it survives a
  // power cut, and requires it to be a folder, not a link, afterwards.
  void requireDirectoryEntry(const std::filesystem::path& folder, bool create);

  std::filesystem::path libraryURL_;
  FileManager& fileManager_;
  std::map<std::string, std::optional<SiteMetadata>, std::less<>> cache_;
};

}  // namespace kvn
