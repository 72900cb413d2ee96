#pragma once

#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace kvn {

// The answers of a web view to what a page asks of the user without the user: script dialogs
// are answered at once (an alert dismissed, confirm and prompt cancelled, leaving the page
// allowed), file and colour choosers cancelled, permission requests denied, new windows not created,
// printing, full screen and notifications refused. WebKitGTK's own answers would show a dialog
// or a window. Main thread only.
namespace WebKitPageRequestRefusals {

// Connects the answers to `webView`'s signals and returns the handler ids, for the caller to
// disconnect when it lets the view go.
std::vector<unsigned long> connect(WebKitWebView* webView);

}  // namespace WebKitPageRequestRefusals

}  // namespace kvn
