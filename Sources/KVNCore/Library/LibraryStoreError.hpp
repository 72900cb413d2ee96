#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kvn {

// The library store's own failures. Every store operation that reads an item first reports
// these; failures of the platform (file system, JSON parser, record decoder, atomic writer)
// pass through as their own exceptions. Two errors are equal when their case and payload are.
class LibraryStoreError : public std::exception {
 public:
  enum class Case {
    metadataNotDictionary,
    newerSchema,
    metadataTooLarge,
    invalidMetadata,
    missingImageData,
    unsafePathComponent,
    metadataIdentityMismatch,
    unsafeFileReference,
    generationNumberOverflow,
    libraryScanLimitReached,
    generationNotFound,
    trashRefused,
  };

  // The item's JSON is not an object.
  static LibraryStoreError metadataNotDictionary(std::string id);
  // The item's "schemaVersion" is newer than this program reads.
  static LibraryStoreError newerSchema(std::string id, std::int64_t version);
  // The item file cannot be read within the size limit, or the encoded record exceeds it.
  static LibraryStoreError metadataTooLarge(std::string id);
  // The item's bytes nest too deep, or its object or record breaks a data limit.
  static LibraryStoreError invalidMetadata(std::string id);
  static LibraryStoreError missingImageData();
  static LibraryStoreError unsafePathComponent();
  static LibraryStoreError metadataIdentityMismatch();
  static LibraryStoreError unsafeFileReference();
  static LibraryStoreError generationNumberOverflow();
  static LibraryStoreError libraryScanLimitReached();
  // The item has no generation of the given path (it was deleted meanwhile).
  static LibraryStoreError generationNotFound(std::string id);
  // The Trash refused the item folder; nothing was deleted.
  static LibraryStoreError trashRefused(std::string id);

  Case errorCase() const { return case_; }
  // The item id of the cases that carry one, else empty.
  const std::string& id() const { return id_; }
  // The stored "schemaVersion" of `newerSchema`, else 0.
  std::int64_t version() const { return version_; }

  // The user-facing message in the display language.
  std::string description() const;

  // The Japanese message, for logs and diagnostics; fixed when the error was made.
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const LibraryStoreError& other) const {
    return case_ == other.case_ && id_ == other.id_ && version_ == other.version_;
  }

 private:
  LibraryStoreError(Case errorCase, std::string id, std::int64_t version);

  Case case_;
  std::string id_;
  std::int64_t version_;
  std::string message_;
};

}  // namespace kvn
