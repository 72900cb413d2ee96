#include "KavennaApp/Shell/ThumbnailCardImages.hpp"

#include <memory>
#include <utility>

#include "KVNPlatform/Tasks/Cancellation.hpp"

namespace kvn {

namespace {

// An interest that cancels its request when the last holder lets it go.
std::pair<CardImageSource::Interest, CaptureThumbnailService::Interest> makeInterest() {
  auto state = CancellationState::make();
  CardImageSource::Interest held(state.get(), [state](void*) { state->cancel(); });
  return {std::move(held), std::move(state)};
}

CaptureThumbnailService::Completion deliver(CardImageSource::Done done) {
  return [done = std::move(done)](CaptureThumbnailService::LoadedImage loaded) {
    done(std::move(loaded.image));
  };
}

}  // namespace

CardImageSource thumbnailCardImages(CaptureThumbnailService& service) {
  return CardImageSource{
      .cardPicture =
          [&service](const CardImageSource::Request& request, CardImageSource::Done done) {
            auto [held, interest] = makeInterest();
            service.loadCardThumbnail(
                request.url, CardImageSource::cardPictureMaxPixelWidth,
                CardImageSource::cardPictureMaxPixelHeight,
                CardImageSource::cardPictureAbsoluteMaxLongEdge, request.cacheVersion,
                deliver(std::move(done)), std::move(interest));
            return held;
          },
      .favicon =
          [&service](const CardImageSource::Request& request, CardImageSource::Done done) {
            auto [held, interest] = makeInterest();
            service.loadMetadataThumbnail(request.url, CardImageSource::faviconMaxPixelSize,
                                          CardImageSource::faviconMaximumSourceBytes,
                                          request.cacheVersion, deliver(std::move(done)),
                                          std::move(interest));
            return held;
          },
  };
}

}  // namespace kvn
