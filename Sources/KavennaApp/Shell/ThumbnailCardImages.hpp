#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CardImageSource.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"

namespace kvn {

// How a stored card picture that cannot be decoded (a file cut short or damaged on disk) is made
// again: the capture image the card then shows its top of instead, and the writing of the stored
// picture anew from the capture. Empty functions leave a broken picture's card on its
// placeholder. Main thread only.
struct CardPictureRepair {
  std::function<std::optional<std::filesystem::path>(const std::string& itemID)> captureImage;
  std::function<void(const std::string& itemID)> rewrite;
};

// The repair through the library view model: the loaded item's PC capture, named in its folder
// by the library's name rules alone (the main thread reads no file system), and the card
// picture cut again on the view model's edit worker. The view model must outlive the repair.
CardPictureRepair cardPictureRepair(LibraryViewModel& viewModel);

// The item cards' pictures and favicons from the application's thumbnail service: the card
// picture is the top of the capture at the cards' sizes, the favicon a small page image. The
// interest a card holds cancels the request when the card lets it go, so a load still queued for
// a card that scrolled away is dropped before it is decoded. A card picture that cannot be
// decoded is cut from the capture by `repair` on the service's workers and its stored file
// written again, once an item in the source's life. The service must outlive the returned
// source and every request made through it.
CardImageSource thumbnailCardImages(CaptureThumbnailService& service,
                                    CardPictureRepair repair = {});

}  // namespace kvn
