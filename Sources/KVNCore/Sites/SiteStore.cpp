#include "KVNCore/Sites/SiteStore.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/LibraryDataLimits.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"

namespace kvn {

namespace {

// A DNS label holds at most 63 characters.
constexpr std::size_t kMaximumLabelLength = 63;

// Lower-casing maps a character to at least one character, so a domain of more than four bytes
// per character of the longest key cannot lower-case to a valid key; it is refused before ICU
// sees it, which also keeps it within ICU's 32-bit lengths.
constexpr std::size_t kLongestLowerCasedDomain =
    4 * static_cast<std::size_t>(LibraryDataLimits::maximumSiteDomainUTF8Bytes);

bool isDomainCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

// Parses the bytes of a record file. The parser accepts any value at the top level, while a
// record file is an object (or, to be reported as not an object, an array); a bare text,
// number or literal is a parse error as any other malformed text.
JSON parseRecordFile(const std::vector<std::uint8_t>& bytes) {
  std::size_t first = 0;
  while (first < bytes.size() && (bytes[first] == ' ' || bytes[first] == '\t' ||
                                  bytes[first] == '\n' || bytes[first] == '\r')) {
    ++first;
  }
  if (first == bytes.size() || (bytes[first] != '{' && bytes[first] != '[')) {
    throw JSON::parse_error::create(101, first + 1,
                                    "the top level of a record file must be an object or array",
                                    static_cast<const JSON*>(nullptr));
  }
  return JSON::parse(bytes.begin(), bytes.end());
}

}  // namespace

SiteStore::SiteStore(std::filesystem::path libraryURL, FileManager& fileManager)
    : libraryURL_(std::move(libraryURL)), fileManager_(fileManager) {}

std::string SiteStore::domainKey(std::string_view domain) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size())));
  icu::UnicodeString lower = text;
  lower.toLower(icu::Locale::getRoot());
  std::string result;
  lower.toUTF8String(result);
  return result;
}

bool SiteStore::isValidDomainKey(std::string_view key) {
  if (key.empty() ||
      key.size() > static_cast<std::size_t>(LibraryDataLimits::maximumSiteDomainUTF8Bytes)) {
    return false;
  }
  for (char c : key) {
    if (!isDomainCharacter(c)) return false;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = key.find('.', start);
    const std::string_view label =
        key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > kMaximumLabelLength || label.front() == '-' ||
        label.back() == '-') {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::filesystem::path SiteStore::siteDirectoryURL(std::string_view domain) {
  if (domain.size() > kLongestLowerCasedDomain) throw SiteStoreError::unsafeDomain();
  const std::string key = domainKey(domain);
  if (!isValidDomainKey(key) || !LibraryPathPolicy::isSafeComponent(key)) {
    throw SiteStoreError::unsafeDomain();
  }
  const std::filesystem::path sites = libraryURL_ / sitesFolderName;
  const std::filesystem::path site = sites / key;
  if (!LibraryPathPolicy::isContained(sites, libraryURL_) ||
      !LibraryPathPolicy::isContained(site, sites)) {
    throw SiteStoreError::unsafeDomain();
  }
  for (const auto& folder : {sites, site}) {
    const FileKind kind = fileManager_.kindOfEntry(folder);
    if (kind == FileKind::missing) break;
    if (kind != FileKind::directory) throw SiteStoreError::unsafeDomain();
  }
  return site;
}

std::filesystem::path SiteStore::siteJSONURL(std::string_view domain) {
  const std::filesystem::path folder = siteDirectoryURL(domain);
  const std::filesystem::path file = folder / siteFileName;
  if (!LibraryPathPolicy::isContained(file, folder)) throw SiteStoreError::unsafeDomain();
  return file;
}

std::optional<SiteMetadata> SiteStore::readSiteFile(const std::string& key,
                                                    std::string_view domainAsGiven) {
  const std::filesystem::path file = siteJSONURL(key);
  if (!fileManager_.fileExists(file)) return std::nullopt;

  std::vector<std::uint8_t> bytes;
  try {
    bytes = BoundedFileReader::read(file, LibraryDataLimits::maximumSiteMetadataBytes);
  } catch (const BoundedFileReaderError&) {
    throw SiteStoreError::siteTooLarge();
  }
  if (!LibraryDataLimits::isRawJSONNestingSafe(std::span<const std::uint8_t>(bytes))) {
    throw SiteStoreError::invalidSite();
  }
  JSON parsed = parseRecordFile(bytes);
  if (!parsed.is_object()) throw SiteStoreError::siteNotDictionary(std::string(domainAsGiven));
  if (!LibraryDataLimits::isValidSiteJSONObject(parsed)) throw SiteStoreError::invalidSite();

  SiteMetadata record = SiteMetadata::fromJSON(parsed);
  if (domainKey(record.domain) != key) throw SiteStoreError::domainMismatch();
  record.preservedJSON = std::move(parsed);
  return record;
}

std::optional<SiteMetadata> SiteStore::loadSite(std::string_view domain) {
  if (domain.size() > kLongestLowerCasedDomain) throw SiteStoreError::unsafeDomain();
  const std::string key = domainKey(domain);
  if (const auto cached = cache_.find(key); cached != cache_.end()) return cached->second;
  std::optional<SiteMetadata> record = readSiteFile(key, domain);
  cache_.insert_or_assign(key, record);
  return record;
}

SiteMetadata SiteStore::loadSiteForUpdate(std::string_view domain) {
  if (std::optional<SiteMetadata> stored = loadSite(domain)) return std::move(*stored);
  return SiteMetadata(std::string(domain));
}

void SiteStore::requireDirectoryEntry(const std::filesystem::path& folder, bool create) {
  const FileKind kind = fileManager_.kindOfEntry(folder);
  if (kind != FileKind::missing && kind != FileKind::directory) {
    throw SiteStoreError::unsafeDomain();
  }
  if (create) AtomicFileIO::createDirectories(folder, fileManager_);
  if (fileManager_.kindOfEntry(folder) != FileKind::directory) {
    throw SiteStoreError::unsafeDomain();
  }
}

void SiteStore::saveSite(const SiteMetadata& site) {
  if (site.domain.size() > kLongestLowerCasedDomain) throw SiteStoreError::unsafeDomain();
  const std::string key = domainKey(site.domain);

  // What is on disk now decides what the save may replace. Only a missing file lets the record
  // stand alone; a file that cannot be read as this site's record refuses the save, so that its
  // sitemap URL and the keys of a newer version are never overwritten by a record that never saw
  // them.
  const std::optional<SiteMetadata> stored = readSiteFile(key, site.domain);

  requireDirectoryEntry(libraryURL_ / sitesFolderName, true);
  AtomicFileIO::createDirectories(siteDirectoryURL(site.domain), fileManager_);
  requireDirectoryEntry(siteDirectoryURL(site.domain), false);

  JSON known = site.toJSON();
  if (!known.is_object()) throw SiteStoreError::siteNotDictionary(site.domain);
  JSON preserved = site.preservedJSON;
  const bool madeInMemory = !preserved.is_object() || preserved.empty();
  if (madeInMemory && stored) {
    preserved = stored->preservedJSON;
    if (!site.sitemapUrl && stored->sitemapUrl) known["sitemapUrl"] = *stored->sitemapUrl;
  }
  if (!preserved.is_object()) preserved = JSON::object();
  JSON merged = KVNJSON::mergePreservingUnknownFields(preserved, known);
  if (!LibraryDataLimits::isValidSiteJSONObject(merged)) throw SiteStoreError::invalidSite();

  const std::string text = merged.dump(2);
  if (text.size() > static_cast<std::size_t>(LibraryDataLimits::maximumSiteMetadataBytes)) {
    throw SiteStoreError::siteTooLarge();
  }

  AtomicFileIO::write(std::string_view(text), siteJSONURL(site.domain), fileManager_);

  SiteMetadata saved = site;
  saved.preservedJSON = std::move(merged);
  cache_.insert_or_assign(key, std::move(saved));
}

}  // namespace kvn
