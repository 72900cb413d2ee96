#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn {

// Cuts one stored capture image into 2 to 4 horizontal bands of (nearly) equal height and
// writes each band as its own PNG file, for viewers and upload forms that cannot take a very
// tall image. The export service chooses the folder and the file names.
//
// The source is decoded row by row and each band is compressed as its rows arrive, so the
// decoded image is never held whole: a 100-megapixel capture costs one band's compressed file
// and the compressor's blocks, not 400 MB of pixels. (An interlaced source, whose rows are only
// complete at its end, and an image with fewer rows than parts, whose bands share rows, are
// decoded whole.) A band is written as RGB while its rows are opaque, as captures are, and as
// RGBA from the first band with a transparent pixel on.
class PNGImageSplitter {
 public:
  PNGImageSplitter() = delete;

  // One written band.
  struct Output {
    std::filesystem::path url;
    std::int64_t index = 0;  // 1 for the top band
    std::int64_t total = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const Output&) const = default;
  };

  class SplitError : public std::exception {
   public:
    enum class Case { invalidParts, cropFailed, encodeFailed, sourceUnreadable };

    static SplitError invalidParts(std::int64_t parts);
    static SplitError cropFailed(std::int64_t index);
    static SplitError encodeFailed(std::string fileName);
    static SplitError sourceUnreadable();

    Case errorCase() const { return case_; }
    // The requested number of parts of `invalidParts`, the band number of `cropFailed`, else 0.
    std::int64_t number() const { return number_; }
    // The file name of `encodeFailed`, else empty.
    const std::string& fileName() const { return fileName_; }

    // The text for the user, in the display language.
    std::string description() const;

    // The Japanese text, for logs and test output.
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const SplitError& other) const {
      return case_ == other.case_ && number_ == other.number_ && fileName_ == other.fileName_;
    }

   private:
    SplitError(Case errorCase, std::int64_t number, std::string fileName);

    Case case_;
    std::int64_t number_;
    std::string fileName_;
    std::string message_;
  };

  // The file name of band `index` of `total`.
  using FileNameProvider = std::function<std::string(std::int64_t index, std::int64_t total)>;

  // Places the finished PNG of a band under the file name `fileName` gave it (or a name of
  // its choosing) and returns where it went. Whatever it throws ends the split and reaches the
  // caller unchanged.
  using BandWriter = std::function<std::filesystem::path(const std::string& fileName,
                                                         const std::vector<std::uint8_t>& png)>;

  // Splits `source` into `parts` bands, each handed to `write` as soon as its last row is
  // compressed, in band order. Throws SplitError: invalidParts unless parts is 2, 3 or 4
  // (nothing is read); sourceUnreadable when the source fails CaptureImageResourcePolicy, cannot
  // be read or does not decode; encodeFailed when a band cannot be encoded. Throws
  // CancellationError when `stop` is requested, checked between rows. Bands written before a
  // failure stay; the caller's writer knows them. Synchronous, for a worker thread.
  static std::vector<Output> split(const std::filesystem::path& source, std::int64_t parts,
                                   const FileNameProvider& fileName, const BandWriter& write,
                                   std::stop_token stop = {});

  // Splits `source` into `parts` bands written into `outputDirectory`, in band order. Band i
  // spans the rows from floor((i - 1) × H ÷ parts) to floor(i × H ÷ parts), at least one row.
  // Throws SplitError: invalidParts unless parts is 2, 3 or 4 (nothing is read);
  // sourceUnreadable when the source fails CaptureImageResourcePolicy, cannot be read or does
  // not decode; encodeFailed when a band cannot be encoded or written. Bands written before a
  // failure stay. Synchronous, for a worker thread. The bands go into `outputDirectory` through
  // AtomicFileIO::write, replacing files of the same name.
  static std::vector<Output> split(const std::filesystem::path& source,
                                   const std::filesystem::path& outputDirectory,
                                   std::int64_t parts, const FileNameProvider& fileName,
                                   FileManager& fileManager = FileManager::standard());
};

}  // namespace kvn
