/*
 * Takes captured images and videos out of the library into places the user picks. Each export runs
 * in three steps: the calling thread builds names and a panel request, the panel's answer records
 * the folder and starts a worker, and the worker does the file work and returns a closure that
 * reports the end on the main loop, where the text catalogue and the view model are used. Panel
 * answers may come after the call has returned, so they capture copies, not the caller's
 * references. A cancelled panel ends the export before a folder is recorded or a worker started.
 */
#include "KavennaApp/Exports/ExportService.hpp"

#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNCaptureKit/Images/PNGImageSplitter.hpp"
#include "KVNCaptureKit/Video/GIFExporter.hpp"
#include "KVNCaptureKit/Video/VideoResourcePolicy.hpp"
#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ExportFileName.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "KavennaApp/Exports/ExportLeftovers.hpp"
#include "KavennaApp/Exports/ExportPlacement.hpp"
#include "KavennaApp/Exports/ExportStartFolder.hpp"
#include "KavennaApp/Library/ErrorDescription.hpp"
#include "KavennaApp/Library/GIFExportProgress.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"

namespace kvn {

namespace {

namespace fs = std::filesystem;

using KVNLocalization::text;

// The description of an export's failure in the display language. Called on the main loop,
// where the catalogue is read.
std::string describe(const std::exception_ptr& error) {
  // Rethrowing is how the stored error gets its type back, so `error` must not be null; the
  // callers pass what `std::current_exception()` gave inside a handler. The types with a
  // description of their own come first, and the last handler passes the same pointer on for the
  // general wording.
  try {
    std::rethrow_exception(error);
  } catch (const PNGImageSplitter::SplitError& failure) {
    return failure.description();
  } catch (const VideoResourcePolicyError& failure) {
    return failure.errorDescription();
  } catch (const GIFExporter::GIFError& failure) {
    return failure.description();
  } catch (...) {
    return ErrorDescription::of(error);
  }
}

// A stored image is copied only when it passes the capture-image checks; a refused one is a
// problem of the source, described as the split describes an unreadable source.
void checkStoredImage(const fs::path& source) {
  // Needed because the copy that follows takes the bytes as they are and would carry a damaged
  // file out unnoticed. Throwing lets a single export report the refusal and the export of all
  // widths count it, like any other failure.
  if (!CaptureImageResourcePolicy::inspect(source)) {
    throw PNGImageSplitter::SplitError::sourceUnreadable();
  }
}

// Removes the files a failed export wrote in this run; the first error is the one to report.
void removeWritten(const std::vector<fs::path>& written, FileManager& files) {
  for (const fs::path& path : written) {
    // The `try` is inside the loop so that one file that cannot be removed does not keep the rest
    // in place.
    try {
      files.removeFile(path);
    } catch (...) {
    }
  }
}

}  // namespace

ExportService::ExportService(Services services) : services_(std::move(services)) {}

// Running work holds `this` and a reference to the file manager, so the workers have to end before
// the members are destroyed.
ExportService::~ExportService() { stopAndJoin(); }

FileManager& ExportService::files() const {
  // Workers keep this reference while they run, so a file manager given in the services must
  // outlive them.
  return services_.fileManager ? *services_.fileManager : FileManager::standard();
}

// Both hooks are optional. The exports call this before their worker starts, so the folder is
// already known if the application ends midway and leaves a temporary file there.
void ExportService::announceFolder(const fs::path& folder, ExportKind kind) const {
  if (services_.willWriteInto) services_.willWriteInto(folder);
  if (services_.rememberFolder) services_.rememberFolder(kind, folder);
}

fs::path ExportService::startFolder(ExportKind kind) const {
  // Without the hook, the choice is made as if no folder had been remembered for this kind.
  return ExportStartFolder::forKind(kind, services_.lastFolder ? services_.lastFolder(kind)
                                                               : std::nullopt);
}

void ExportService::sweepLeftovers(std::vector<fs::path> exportFolders) {
  FileManager& files = this->files();
  // Two sweeps share one worker: first the system's temporary folder for the video leftovers, then
  // the export folders.
  leftoverSweep_.start([folders = std::move(exportFolders),
                  &files](const ExportWorkers::Context& context) -> std::function<void()> {
    // The overload with an error code does not throw; when the system names no temporary folder,
    // that sweep is skipped and the export folders are still swept.
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    // Quitting stops either sweep at its next entry.
    if (!error) VideoTemporaryFolder::sweepLeftovers(temporary, leftoverAge, context.stop);
    ExportLeftovers::sweep(folders, leftoverAge, files, context.stop);
    // An empty function means there is nothing to report on the main loop.
    return {};
  });
}

std::string ExportService::stampOf(const CaptureGeneration& generation) const {
  return ExportFileName::stamp(generation.capturedAt, services_.timeZone);
}

std::string ExportService::exportFileName(const ItemMetadata& item, const Entry& entry,
                                          const CaptureGeneration& generation) const {
  return ExportFileName::imageFileName(ExportFileName::sanitizedFileBase(item.title), entry.suffix,
                                       stampOf(generation));
}

std::string ExportService::splitExportFileName(const ItemMetadata& item, const Entry& entry,
                                               const CaptureGeneration& generation,
                                               std::int64_t index, std::int64_t total) const {
  return ExportFileName::splitFileName(ExportFileName::sanitizedFileBase(item.title), entry.suffix,
                                       stampOf(generation), index, total);
}

std::string ExportService::videoFileBase(const ItemMetadata& item, std::int64_t width) const {
  return ExportFileName::videoFileBase(
      item.title, width, services_.captureWidths ? services_.captureWidths() : CaptureWidths{});
}

void ExportService::exportImages(const ItemMetadata& item, const std::vector<Entry>& entries,
                                 const CaptureGeneration& generation, int parts) {
  // Two or more parts split the first entry and ignore the others. Otherwise one entry gets a save
  // panel, where the user can name the file, and several get a folder panel, where the names are
  // made here. With three entries, `parts` 1 writes three whole images and `parts` 2 writes the
  // first as two.
  if (entries.empty()) return;
  if (parts >= 2) {
    exportSplit(item, entries.front(), generation, parts);
  } else if (entries.size() == 1) {
    exportOne(item, entries.front(), generation);
  } else {
    exportAll(item, entries, generation);
  }
}

void ExportService::exportOne(const ItemMetadata& item, const Entry& entry,
                              const CaptureGeneration& generation) {
  const ExportPanels::SaveRequest request{
      .message = text("キャプチャ画像（PNG）の保存先を選んでください"),
      .proposedName = exportFileName(item, entry, generation),
      .filterName = "PNG",
      .mimeType = "image/png",
      .startFolder = startFolder(ExportKind::images),
  };
  // The source path is copied into the answer because `entry` may be gone by the time the user has
  // chosen.
  services_.panels.chooseSaveFile(request, [this, source = entry.url](
                                               const std::optional<fs::path>& chosen) {
    if (!chosen) return;
    // The panel answers with the file's path, while the hooks expect its folder.
    announceFolder(chosen->parent_path(), ExportKind::images);
    FileManager& files = this->files();
    workers_.start([this, source, destination = *chosen,
                    &files](const ExportWorkers::Context&) -> std::function<void()> {
      try {
        checkStoredImage(source);
        // Replacing is right here since the user settled on this very path in the panel; the
        // exports into a folder take a free name instead.
        ExportPlacement::replacing(destination, ExportPlacement::copyOf(source, files), files);
        return {};
      } catch (...) {
        // The error is captured inside the handler, where it is current, and turned into words
        // later, in the returned closure. A successful export returns an empty function and shows
        // no message.
        return [this, error = std::current_exception()] {
          services_.viewModel.setErrorMessage(
              text("エクスポートに失敗しました: %@", {describe(error)}));
        };
      }
    });
  });
}

void ExportService::exportSplit(const ItemMetadata& item, const Entry& entry,
                                const CaptureGeneration& generation, std::int64_t parts) {
  // Accepts 2 to 4 parts; any other number ends here without a panel or a message.
  if (parts < 2 || parts > 4) return;
  std::vector<std::string> names;
  // Part numbers start at 1, as they appear in the file names, so three parts fill `names[0]` to
  // `names[2]` with the names of parts 1, 2 and 3.
  for (std::int64_t index = 1; index <= parts; ++index) {
    names.push_back(splitExportFileName(item, entry, generation, index, parts));
  }
  const ExportPanels::FolderRequest request{
      .message = text("%@ の PNG を %lld 分割して保存するフォルダを選んでください",
                      {entry.menuTitle, parts}),
      .acceptLabel = text("ここに保存"),
      .startFolder = startFolder(ExportKind::images),
  };
  services_.panels.chooseFolder(request, [this, source = entry.url, menuTitle = entry.menuTitle,
                                          parts, names](const std::optional<fs::path>& chosen) {
    if (!chosen) return;
    announceFolder(*chosen, ExportKind::images);
    FileManager& files = this->files();
    workers_.start([this, source, folder = *chosen, menuTitle, parts, names,
                    &files](const ExportWorkers::Context& context) -> std::function<void()> {
      // Holds the paths really written, which may differ from the names asked for: when a part's
      // name is taken, it is stored under a numbered one such as "name (2).png". Cleaning up by
      // the proposed name would delete the user's earlier file.
      std::vector<fs::path> written;
      const PNGImageSplitter::FileNameProvider fileName = [&names](std::int64_t index,
                                                                   std::int64_t) {
        // The splitter counts from 1 and the vector from 0.
        return names[static_cast<std::size_t>(index - 1)];
      };
      const PNGImageSplitter::BandWriter write = [&](const std::string& name,
                                                     const std::vector<std::uint8_t>& png) {
        const fs::path path = ExportPlacement::creatingNew(
            folder, name,
            [&](const fs::path& temporary) {
              // Views the encoded bytes without copying them; `png` stays valid because the file
              // is written before the writer returns.
              files.writeFile(temporary, std::as_bytes(std::span<const std::uint8_t>(png)));
            },
            files);
        written.push_back(path);
        return path;
      };
      try {
        // The stop token goes into the split, which ends with `CancellationError` on a stop; that
        // handler stands before the general one so that quitting removes the parts without showing
        // an error.
        PNGImageSplitter::split(source, parts, fileName, write, context.stop);
        return [this, menuTitle, parts] {
          services_.viewModel.setWarningMessage(
              text("%@ を %lld 分割して書き出しました。", {menuTitle, parts}));
        };
      } catch (const CancellationError&) {
        removeWritten(written, files);
        return {};
      } catch (...) {
        // The parts are useful only together; the ones written go again.
        removeWritten(written, files);
        // The failures swallowed while removing files are over by now, so the current exception is
        // again the one that ended the split.
        return [this, error = std::current_exception()] {
          services_.viewModel.setErrorMessage(
              text("分割書き出しに失敗しました: %@", {describe(error)}));
        };
      }
    });
  });
}

void ExportService::exportAll(const ItemMetadata& item, const std::vector<Entry>& entries,
                              const CaptureGeneration& generation) {
  // Names are settled before the panel opens, so the answer needs neither the item nor the
  // generation.
  std::vector<std::pair<fs::path, std::string>> copies;
  for (const Entry& entry : entries) {
    copies.emplace_back(entry.url, exportFileName(item, entry, generation));
  }
  const ExportPanels::FolderRequest request{
      .message = text("すべての幅の画像を保存するフォルダを選んでください"),
      .acceptLabel = text("ここに保存"),
      .startFolder = startFolder(ExportKind::images),
  };
  services_.panels.chooseFolder(request, [this, copies](const std::optional<fs::path>& chosen) {
    if (!chosen) return;
    announceFolder(*chosen, ExportKind::images);
    FileManager& files = this->files();
    workers_.start([this, copies, folder = *chosen,
                    &files](const ExportWorkers::Context& context) -> std::function<void()> {
      std::int64_t failures = 0;
      for (const auto& [source, name] : copies) {
        // A stop is noticed between two images. Those already copied stay, since each is useful
        // alone, unlike the parts of a split.
        if (context.stop.stop_requested()) return {};
        // Each image fails on its own: with three widths and one unreadable source, two files are
        // written and the message reports 1.
        try {
          checkStoredImage(source);
          ExportPlacement::creatingNew(folder, name, ExportPlacement::copyOf(source, files), files);
        } catch (...) {
          ++failures;
        }
      }
      if (failures == 0) return {};
      return [this, failures] {
        services_.viewModel.setErrorMessage(
            text("一部の画像をエクスポートできませんでした（%lld 件）。", {failures}));
      };
    });
  });
}

std::optional<fs::path> ExportService::storedVideo(const ItemMetadata& item,
                                                   const VideoAsset& video) {
  // Called from the panel's answer on the main thread, so it may set the message directly. A path
  // the store refuses becomes an empty result, and the callers then just return because the user
  // has already been told.
  try {
    return services_.viewModel.store().imageURL(item.id, video.path);
  } catch (...) {
    services_.viewModel.setErrorMessage(text("保存済み動画のファイル参照が不正です。"));
    return std::nullopt;
  }
}

void ExportService::exportVideo(const ItemMetadata& item, const VideoAsset& video) {
  const ExportPanels::SaveRequest request{
      .message = text("スクロール動画（MP4）の保存先を選んでください"),
      .proposedName = videoFileBase(item, video.width) + ".mp4",
      .filterName = "MPEG-4",
      .mimeType = "video/mp4",
      .startFolder = startFolder(ExportKind::video),
  };
  services_.panels.chooseSaveFile(request, [this, item, video](
                                               const std::optional<fs::path>& chosen) {
    if (!chosen) return;
    // Resolved before the folder is announced and the progress message set, so a refused reference
    // leaves neither behind.
    const std::optional<fs::path> source = storedVideo(item, video);
    if (!source) return;
    services_.viewModel.setWarningMessage(text("動画を書き出し中…"));
    announceFolder(chosen->parent_path(), ExportKind::video);
    FileManager& files = this->files();
    workers_.start([this, source = *source, video, destination = *chosen,
                    &files](const ExportWorkers::Context&) -> std::function<void()> {
      try {
        // The policy writes a new file beside the destination, which then takes the
        // destination's place: the file the user chose to replace stays whole until then.
        ExportPlacement::replacing(
            destination,
            [&](const fs::path& temporary) {
              VideoResourcePolicy::exportMP4(source, video, temporary, files);
            },
            files);
        return [this, name = destination.filename().string()] {
          services_.viewModel.setWarningMessage(text("動画を書き出しました（%@）。", {name}));
        };
      } catch (...) {
        return [this, error = std::current_exception()] {
          services_.viewModel.setErrorMessage(
              text("エクスポートに失敗しました: %@", {describe(error)}));
        };
      }
    });
  });
}

void ExportService::exportGIF(const ItemMetadata& item, const VideoAsset& video) {
  const ExportPanels::SaveRequest request{
      .message = text("GIF（%lldpx・%lldfps・ループ）の保存先を選んでください", {gifWidth, gifFPS}),
      .proposedName = videoFileBase(item, video.width) + ".gif",
      .filterName = "GIF",
      .mimeType = "image/gif",
      .startFolder = startFolder(ExportKind::video),
  };
  services_.panels.chooseSaveFile(request, [this, item, video](
                                               const std::optional<fs::path>& chosen) {
    if (!chosen) return;
    const std::optional<fs::path> source = storedVideo(item, video);
    if (!source) return;
    announceFolder(chosen->parent_path(), ExportKind::video);
    // The view model is handed the progress to keep; this local reference ends with the answer.
    const auto progress = std::make_shared<GIFExportProgress>();
    services_.viewModel.setGIFExportProgress(progress);
    // The worker holds the progress weakly: once the view model lets it go, the reports find
    // nobody, and its release has already stopped the export.
    const std::weak_ptr<GIFExportProgress> weakProgress = progress;
    // The closures below take this pointer instead of `this`, as the view model is all they need
    // from the service.
    LibraryViewModel* viewModel = &services_.viewModel;
    FileManager& files = this->files();
    std::stop_source stop = workers_.start(
        [source = *source, video, destination = *chosen, weakProgress, viewModel,
         &files](const ExportWorkers::Context& context) -> std::function<void()> {
          // Called on the worker. The posted closure copies the numbers and the weak pointer, not
          // `context`, because it may run after the work has ended; the progress is locked there,
          // so the worker itself never touches it.
          const auto report = [&context, weakProgress](std::int64_t completed,
                                                       std::int64_t total) {
            context.post([weakProgress, completed, total] {
              if (const auto shown = weakProgress.lock()) shown->report(completed, total);
            });
          };
          const auto isCancelled = [&context] { return context.stop.stop_requested(); };
          try {
            // A cancelled or failed conversion throws out of the fill, so the destination is not
            // replaced and keeps its earlier content.
            ExportPlacement::replacing(
                destination,
                [&](const fs::path& temporary) {
                  VideoResourcePolicy::exportGIF(source, video, temporary, gifWidth, gifFPS,
                                                 report, isCancelled, files);
                },
                files);
            return [weakProgress, viewModel, name = destination.filename().string()] {
              if (const auto shown = weakProgress.lock()) shown->complete(viewModel, name);
            };
          } catch (const CancellationError&) {
            // Cancelling is reported to the progress as an end of its own, not as a failure, so
            // this handler must come before the general one.
            return [weakProgress, viewModel] {
              if (const auto shown = weakProgress.lock()) shown->finishCancelled(viewModel);
            };
          } catch (...) {
            return [weakProgress, viewModel, error = std::current_exception()] {
              // The conversion's own failure already says that the GIF was not written; the
              // prefix would only repeat it.
              const std::string description = describe(error);
              // Both sides are looked up in the display language, so comparing the texts works.
              // The bare failure is shown as it is; any other description, such as that of a full
              // disk, is put after the prefix.
              const std::string message =
                  description == text("GIF の書き出しに失敗しました。")
                      ? description
                      : text("GIF の書き出しに失敗しました: %@", {description});
              if (const auto shown = weakProgress.lock()) shown->fail(viewModel, message);
            };
          }
        });
    // The stop source exists only once the worker has started, hence the order. The copy shares
    // its state with the worker's token, and the closure is `mutable` because `request_stop` is
    // not const. It merely asks: the conversion ends when it next checks `isCancelled`.
    progress->setTask([stop]() mutable { stop.request_stop(); });
  });
}

}  // namespace kvn
