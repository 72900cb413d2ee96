#pragma once

#include "KavennaApp/MainWindow/CardImageSource.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"

namespace kvn {

// The item cards' pictures and favicons from the application's thumbnail service: the card
// picture is the top of the capture at the cards' sizes, the favicon a small page image. The
// interest a card holds cancels the request when the card lets it go, so a load still queued for
// a card that scrolled away is dropped before it is decoded. The service must outlive the
// returned source and every request made through it.
CardImageSource thumbnailCardImages(CaptureThumbnailService& service);

}  // namespace kvn
