/*
 * Builds the two loaders a card draws on, for its picture and its favicon, on top of the thumbnail
 * service; each returns a handle that keeps the request wanted. The picture loader tries the
 * stored picture first. When that yields no image, it looks up the item's capture, cuts a picture
 * from it and asks for the stored one to be written again. The service and the view model are
 * captured by reference, so both must outlive the loaders and the repair.
 */
#include "KavennaApp/Shell/ThumbnailCardImages.hpp"

#include <memory>
#include <set>
#include <utility>

#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"

namespace kvn {

namespace {

// An interest that cancels its request when the last holder lets it go.
std::pair<CardImageSource::Interest, CaptureThumbnailService::Interest> makeInterest() {
  auto state = CancellationState::make();
  // The deleter cancels instead of freeing: the pointer is borrowed from `state`, and the
  // deleter's own copy of `state` keeps the object alive for as long as the handle may need it.
  CardImageSource::Interest held(state.get(), [state](void*) { state->cancel(); });
  return {std::move(held), std::move(state)};
}

CaptureThumbnailService::Completion deliver(CardImageSource::Done done) {
  return [done = std::move(done)](CaptureThumbnailService::LoadedImage loaded) {
    done(std::move(loaded.image));
  };
}

// Used for the stored picture and for the capture alike, so both are loaded under the same size
// limits.
void loadCardPicture(CaptureThumbnailService& service, const std::filesystem::path& file,
                     const std::string& cacheVersion, CaptureThumbnailService::Completion done,
                     CaptureThumbnailService::Interest interest) {
  service.loadCardThumbnail(file, CardImageSource::cardPictureMaxPixelWidth,
                            CardImageSource::cardPictureMaxPixelHeight,
                            CardImageSource::cardPictureAbsoluteMaxLongEdge, cacheVersion,
                            std::move(done), std::move(interest));
}

}  // namespace

CardPictureRepair cardPictureRepair(LibraryViewModel& viewModel) {
  return CardPictureRepair{
      .captureImage = [&viewModel](
                          const std::string& itemID) -> std::optional<std::filesystem::path> {
        const LibraryItemList items = viewModel.items();
        if (!items) return std::nullopt;
        for (const LibraryItem& item : *items) {
          if (item->id != itemID) continue;
          const std::optional<std::string>& capture = item->capture.pcPath;
          // Both strings come from the item's record and are joined to the items folder below.
          // Unchecked, a `..` would climb out of that folder, and an absolute path would replace
          // it altogether, as `/` does for filesystem paths.
          if (!capture || !LibraryPathPolicy::isSafeComponent(item->id) ||
              !LibraryPathPolicy::isSafeFileReference(*capture)) {
            return std::nullopt;
          }
          return viewModel.store().itemsURL() / item->id / *capture;
        }
        return std::nullopt;
      },
      .rewrite = [&viewModel](const std::string& itemID) { viewModel.syncCardThumbnail(itemID); },
  };
}

CardImageSource thumbnailCardImages(CaptureThumbnailService& service, CardPictureRepair repair) {
  // The items whose stored picture was written again; a picture that still fails (a library
  // that cannot be written) is cut from the capture each time but written at most once.
  auto rewritten = std::make_shared<std::set<std::string>>();
  return CardImageSource{
      .cardPicture =
          [&service, repair = std::move(repair), rewritten](const CardImageSource::Request& request,
                                                            CardImageSource::Done done) {
            auto [held, interest] = makeInterest();
            // Runs when the stored picture's load ends. It holds copies of the request and of
            // `done`, since the loader may have returned by then, and of `interest`, so that
            // letting go of the one handle cancels the second load as well.
            auto fromCapture = [&service, repair, rewritten, request, done,
                                interest](CaptureThumbnailService::LoadedImage loaded) {
              std::optional<std::filesystem::path> capture;
              if (!loaded.image && repair.captureImage) {
                capture = repair.captureImage(request.itemID);
              }
              // `capture` is empty when the first load gave an image, when there is no lookup, or
              // when the item has no usable capture. A capture that is the very file just tried
              // would only fail again. In each case the first result, image or null, is the
              // answer.
              if (!capture || *capture == request.url) {
                done(std::move(loaded.image));
                return;
              }
              loadCardPicture(service, *capture, request.cacheVersion,
                              [repair, rewritten, itemID = request.itemID,
                               done](CaptureThumbnailService::LoadedImage cut) {
                                // The order matters: a failed cut is not entered in the set, so a
                                // later success can still cause the rewrite. For one item, the
                                // first successful cut inserts its id and rewrites; the next finds
                                // the id there and only delivers the image.
                                const bool first = cut.image && rewritten->insert(itemID).second;
                                if (first && repair.rewrite) repair.rewrite(itemID);
                                done(std::move(cut.image));
                              },
                              interest);
            };
            loadCardPicture(service, request.url, request.cacheVersion, std::move(fromCapture),
                            interest);
            return held;
          },
      .favicon =
          [&service](const CardImageSource::Request& request, CardImageSource::Done done) {
            auto [held, interest] = makeInterest();
            // There is no second attempt for a favicon: whatever image the service returns, null
            // included, goes straight to `done`.
            service.loadMetadataThumbnail(request.url, CardImageSource::faviconMaxPixelSize,
                                          CardImageSource::faviconMaximumSourceBytes,
                                          request.cacheVersion, deliver(std::move(done)),
                                          std::move(interest));
            return held;
          },
  };
}

}  // namespace kvn
