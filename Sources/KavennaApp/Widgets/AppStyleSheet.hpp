#pragma once

namespace kvn {

// A window's own style sheet on top of the application's palette.
namespace AppStyleSheet {

// Installs the application's palette (AppTheme) and then `styleSheet` on the default display,
// above the theme, so the sheet may name the palette's colours. Returns false, and installs
// nothing, when no display is open.
bool install(const char* styleSheet);

}  // namespace AppStyleSheet

}  // namespace kvn
