#include "KavennaApp/Library/CardThumbnailSync.hpp"

#include <exception>
#include <filesystem>
#include <string>

#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KavennaApp/Library/ErrorDescription.hpp"
#include "KavennaApp/Services/AppLog.hpp"

namespace kvn {

namespace {

// The error's text may name the library's folders and the user's files: it stays private.
void logFailure(const std::exception_ptr& error) {
  AppLog::store().error(KVNLocalization::text("カードサムネイルの同期に失敗しました: %@",
                                              {LogPrivacy::value(ErrorDescription::of(error))}));
}

// The picture of the image, encoded as the capture save mode encodes captures; none when the
// image cannot be decoded or encoded.
std::optional<CaptureImageEncoder::EncodedImage> cutPicture(
    const std::filesystem::path& source, std::optional<PNGQuantizer::Quality> quantization) {
  const std::optional<Bitmap> picture = CaptureImageLoader::loadCardThumbnail(
      source, CardThumbnailSync::maxPixelWidth, CardThumbnailSync::maxPixelHeight,
      CardThumbnailSync::absoluteMaxLongEdge);
  if (!picture) return std::nullopt;
  return CaptureImageEncoder::encode(*picture, quantization);
}

}  // namespace

CardThumbnailSync::Outcome CardThumbnailSync::sync(
    const LibraryStore& store, std::string_view itemID,
    std::optional<PNGQuantizer::Quality> quantization) {
  try {
    ItemMetadata item = store.loadItem(itemID);
    const std::filesystem::path thumbnail = store.imageURL(item.id, fileName);
    const std::optional<CaptureGeneration> latest = item.latestSuccessfulGeneration();
    if (!latest || !latest->path) {
      if (item.capture.thumbPath) {
        item.capture.thumbPath.reset();
        store.saveItem(item);
      }
      store.removeRegularFileIfPresent(thumbnail);
      return Outcome::removed;
    }
    const std::filesystem::path source = store.imageURL(item.id, *latest->path);
    if (const std::optional<CaptureImageEncoder::EncodedImage> encoded =
            cutPicture(source, quantization)) {
      AtomicFileIO::write(encoded->data, thumbnail, store.fileManager());
      item.capture.thumbPath = std::string(fileName);
      store.saveItem(item);
      return Outcome::written;
    }
    // The latest image cannot be read. Removing the picture would lose the one the card shows
    // and gain nothing, so the previous picture stays and keeps its name (a capture's ingest
    // unnames it).
    std::error_code error;
    const bool previousExists = std::filesystem::is_regular_file(
        std::filesystem::symlink_status(thumbnail, error));
    if (previousExists && !item.capture.thumbPath) {
      item.capture.thumbPath = std::string(fileName);
      store.saveItem(item);
    }
    AppLog::store().notice(
        previousExists
            ? KVNLocalization::text(
                  "カードサムネイルを作り直せません（最新の画像を読めません）。前のカードサムネイル"
                  "をそのまま使います。失われたものはありません。")
            : KVNLocalization::text("カードサムネイルを作り直せません（最新の画像を読めません）。カ"
                                    "ードには元の画像を表示します。失われたものはありません。"));
    return Outcome::keptPrevious;
  } catch (...) {
    logFailure(std::current_exception());
    return Outcome::failed;
  }
}

}  // namespace kvn
