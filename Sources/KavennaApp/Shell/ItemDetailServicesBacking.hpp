#pragma once

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"

namespace kvn {

// The item detail pane's services as the application provides them: pictures from the
// application's thumbnail service (capture previews as card thumbnails, favicons and sharing
// images as page images, each checked and decoded on the service's workers), the capture widths
// from the settings at each use, and the desktop's file manager and browser. The windows and
// exports that this build does not have are left empty, so the pane shows their controls off.
// The width thumbnails open `viewer` (none: their controls are off). `thumbnails`, `defaults`
// and `viewer` must outlive the services and every load made through them.
ItemDetailServices itemDetailServicesBacking(CaptureThumbnailService& thumbnails,
                                             const UserDefaults& defaults,
                                             PopOutWindowController* viewer = nullptr);

}  // namespace kvn
