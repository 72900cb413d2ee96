#pragma once

#include <optional>

#include "KVNCore/Records/CapturePageAppearance.hpp"

namespace kvn {

// How a page appearance reaches web content. WebKitGTK has no appearance per web view: pages
// follow one process-wide setting (the default GTK settings' preference for a dark theme), so
// applying an appearance affects every web view of the process until another is applied. The
// application's own colour theme is kept apart from it.
namespace CapturePageAppearancePolicy {

// The dark preference of an appearance: none for system (follow the desktop), false for light,
// true for dark.
std::optional<bool> appearance(CapturePageAppearance value);

// Makes web content follow `value`: light or dark forced, or the desktop's own setting for
// system. Main thread only; GTK must be initialised.
void apply(CapturePageAppearance value);

}  // namespace CapturePageAppearancePolicy

}  // namespace kvn
