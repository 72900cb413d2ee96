/*
 * Fills the detail pane's table of callbacks with the application's own services. An image request
 * goes to one of two thumbnail loaders by its kind, and the handle returned to the pane controls
 * whether that load stays wanted. The other callbacks forward to the settings, the desktop
 * launcher or the viewer.
 */
#include "KavennaApp/Shell/ItemDetailServicesBacking.hpp"

#include <utility>

#include "KVNPlatform/Session/DesktopLauncher.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn {

ItemDetailServices itemDetailServicesBacking(CaptureThumbnailService& thumbnails,
                                             const UserDefaults& defaults,
                                             PopOutWindowController* viewer) {
  ItemDetailServices services;
  services.loadImage = [&thumbnails](const ItemDetailServices::ImageRequest& request,
                                     ItemDetailServices::Done done) {
    // The pane's interest cancels the request when the pane lets it go, so a load still queued
    // for a generation no longer shown is dropped before it is decoded.
    auto state = CancellationState::make();
    // The handle owns nothing to delete: its deleter cancels instead, and the captured `state`
    // keeps the cancellation state alive until then.
    ItemDetailServices::Interest held(state.get(), [state](void*) { state->cancel(); });
    // The pane takes only the picture, so the rest of the loaded result is dropped here.
    auto deliver = [done = std::move(done)](CaptureThumbnailService::LoadedImage loaded) {
      done(std::move(loaded.image));
    };
    switch (request.kind) {
      case ItemDetailServices::ImageRequest::Kind::capturePreview:
        thumbnails.loadCardThumbnail(request.file, request.maxPixelWidth, request.maxPixelHeight,
                                     request.maxLongEdge, request.cacheVersion, std::move(deliver),
                                     state);
        break;
      case ItemDetailServices::ImageRequest::Kind::pageImage:
        thumbnails.loadMetadataThumbnail(request.file, request.maxPixelWidth, request.maxBytes,
                                         request.cacheVersion, std::move(deliver), state);
        break;
    }
    // The caller has to keep this handle; letting the last copy go cancels the load.
    return held;
  };
  services.captureWidths = [&defaults] { return AppSettings::captureWidths(defaults); };
  services.revealInFileManager = [](const std::filesystem::path& path) {
    DesktopLauncher::revealInFileManager(path);
  };
  services.openURL = [](const std::string& uri) { DesktopLauncher::openURI(uri); };
  // Without a viewer the callback stays empty, and the lambda can use the pointer unchecked.
  if (viewer) {
    services.openPreview = [viewer](const std::string& title,
                                    const std::vector<PreviewSource>& sources,
                                    std::size_t initialIndex) {
      viewer->open(title, sources, static_cast<std::int64_t>(initialIndex));
    };
  }
  return services;
}

}  // namespace kvn
