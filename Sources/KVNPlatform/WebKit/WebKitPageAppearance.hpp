#pragma once

#include <optional>

namespace kvn::WebKitPageAppearance {

// Sets the appearance that web content follows, process-wide: WebKitGTK has no appearance per
// web view, and pages see "prefers-color-scheme: dark" exactly when the default GTK settings'
// "gtk-application-prefer-dark-theme" is on. True asks for dark pages, false for light ones,
// none gives the setting back to the desktop (the value the user's settings give it). Main
// thread only; GTK must be initialised.
void setPrefersDark(std::optional<bool> prefersDark);

// What pages are told now.
bool prefersDark();

}  // namespace kvn::WebKitPageAppearance
