#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/VideoAsset.hpp"
#include "KVNPlatform/Files/FileManager.hpp"
#include "KavennaApp/Exports/ExportPanels.hpp"
#include "KavennaApp/Exports/ExportStartFolder.hpp"
#include "KavennaApp/Exports/ExportWorkers.hpp"

namespace date {
class time_zone;
}

namespace kvn {

class LibraryViewModel;

// The export actions of the item detail's action bar: save the stored PNG of one width, split
// it into two to four PNG parts, save the images of all widths into a folder, and export a
// stored scroll video as an MPEG-4 file or as an animated GIF (600 pixels wide, 10 frames a
// second, looping) with a progress sheet that can cancel it. Each action asks for its
// destination with a panel, writes on a worker, and reports its outcome in the view model's
// message slots on the main loop; a cancelled panel does nothing.
//
// Nothing at the destination is lost: a file is written whole beside its destination and then
// renamed into place, so a failure leaves the destination as it was and no temporary file; a
// save panel's destination (which the user confirmed) is replaced, while a folder export never
// replaces a file it finds and takes the next free "name (n).png" instead. A failed split
// removes the parts it wrote.
//
// The application owns one service; its workers are stopped and joined at quit. Main thread
// only.
class ExportService {
 public:
  // One exportable stored image of a generation.
  struct Entry {
    // The width's label ("PC（1280px）"), shown in the panel and the notice of a split.
    std::string menuTitle;
    // The stored PNG inside the item folder.
    std::filesystem::path url;
    // The width's case name ("pc", "tablet", "sp") for the file names.
    std::string suffix;
  };

  struct Services {
    // Receives the outcomes; publishes the GIF export's progress. Must outlive the service.
    LibraryViewModel& viewModel;
    // Asks for the destinations. Must outlive the service.
    ExportPanels& panels;
    // The capture widths as configured now, for the width names of videos; empty: the built-in
    // sizes.
    std::function<CaptureWidths()> captureWidths = {};
    // The file calls of the copies and splits; null: the standard ones. Must allow calls from
    // worker threads.
    FileManager* fileManager = nullptr;
    // The zone of the capture times in file names; null: the machine's current zone.
    const date::time_zone* timeZone = nullptr;
    // Told, on the main loop, of each folder an export is about to write into, before anything
    // is written there: the application remembers it, so that a later start-up can sweep what
    // an export that stopped midway left in it (sweepLeftovers).
    std::function<void(const std::filesystem::path& folder)> willWriteInto = {};
    // The folder the last export of a kind was saved into, as remembered; none: not known. A
    // panel opens there while it is a folder, else in the user's Pictures (images) or Videos
    // (video) folder, else in the home folder (ExportStartFolder).
    std::function<std::optional<std::filesystem::path>(ExportKind)> lastFolder = {};
    // Told, on the main loop, of the folder an export of a kind is about to be saved into.
    std::function<void(ExportKind, const std::filesystem::path& folder)> rememberFolder = {};
  };

  // What runs that stopped midway left and a start-up sweeps: files last changed longer ago
  // than this. A day is far longer than any export or recording takes, so nothing a running
  // copy of the application still writes is touched.
  static constexpr std::chrono::hours leftoverAge{24};

  // The fixed GIF settings.
  static constexpr std::int64_t gifWidth = 600;
  static constexpr std::int64_t gifFPS = 10;

  explicit ExportService(Services services);
  // Stops and joins the running exports.
  ~ExportService();
  ExportService(const ExportService&) = delete;
  ExportService& operator=(const ExportService&) = delete;

  // The item detail's image export: `parts` 2 to 4 splits the first entry; otherwise one entry
  // is saved alone and several all into a folder.
  void exportImages(const ItemMetadata& item, const std::vector<Entry>& entries,
                    const CaptureGeneration& generation, int parts);

  void exportOne(const ItemMetadata& item, const Entry& entry, const CaptureGeneration& generation);
  // Nothing (no panel) unless `parts` is 2, 3 or 4.
  void exportSplit(const ItemMetadata& item, const Entry& entry,
                   const CaptureGeneration& generation, std::int64_t parts);
  void exportAll(const ItemMetadata& item, const std::vector<Entry>& entries,
                 const CaptureGeneration& generation);
  void exportVideo(const ItemMetadata& item, const VideoAsset& video);
  void exportGIF(const ItemMetadata& item, const VideoAsset& video);

  // The names of exported files.
  std::string exportFileName(const ItemMetadata& item, const Entry& entry,
                             const CaptureGeneration& generation) const;
  std::string splitExportFileName(const ItemMetadata& item, const Entry& entry,
                                  const CaptureGeneration& generation, std::int64_t index,
                                  std::int64_t total) const;
  std::string videoFileBase(const ItemMetadata& item, std::int64_t width) const;

  // Removes on a worker what earlier runs that stopped midway left: the video road's private
  // temporary folders in the system temporary folder (VideoTemporaryFolder::sweepLeftovers) and
  // the exports' hidden temporary files in `exportFolders` (ExportLeftovers::sweep), each older
  // than leftoverAge. Only the copy that holds the library lock sweeps, so that a copy that
  // cannot open the library never touches what another copy may be writing; stopAndJoin ends the
  // sweep at its next entry.
  void sweepLeftovers(std::vector<std::filesystem::path> exportFolders);

  // Stops the running exports and waits for them and for the sweep; their outcomes are dropped.
  // An MPEG-4 copy cannot be interrupted and is waited for.
  void stopAndJoin() {
    workers_.stopAndJoin();
    leftoverSweep_.stopAndJoin();
  }
  // Exports whose outcome has not arrived yet.
  std::size_t runningCount() const { return workers_.runningCount(); }

 private:
  FileManager& files() const;
  // Tells the application of the folder an export of `kind` is about to write into.
  void announceFolder(const std::filesystem::path& folder, ExportKind kind) const;
  // The folder the panel of an export of `kind` opens in.
  std::filesystem::path startFolder(ExportKind kind) const;
  std::string stampOf(const CaptureGeneration& generation) const;
  // The stored video's file, or none after reporting the refused reference.
  std::optional<std::filesystem::path> storedVideo(const ItemMetadata& item,
                                                   const VideoAsset& video);

  Services services_;
  ExportWorkers workers_;
  // The start-up sweep runs apart from the exports, so it never counts as one.
  ExportWorkers leftoverSweep_;
};

}  // namespace kvn
