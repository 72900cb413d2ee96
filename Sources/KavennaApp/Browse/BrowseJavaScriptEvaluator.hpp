#pragma once

#include <chrono>
#include <string>

#include "KVNPlatform/Tasks/Task.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

// The one way the browse-and-capture window (and the scroll-video recording window) runs a
// script in a web view: an evaluation that can never hang.
namespace BrowseJavaScriptEvaluator {

// How long a page may take to answer. No caller waits longer for a page.
inline constexpr std::chrono::milliseconds timeout{5000};

// Runs `script` in the main frame of `view` inside the script world `contentWorld` and returns
// the first of three outcomes: the script's value (absent for undefined; converted inside the
// engine's callback), or its error (WebKitCallError: the script threw, the page is gone, the
// value cannot be handed back); BrowseJavaScriptTimeoutError when the page gave no answer within
// `timeout`, a script that never ends or a promise that never settles included; or
// CancellationError when the calling task is cancelled. A task cancelled before the call does
// not run the script. Later outcomes are dropped.
//
// The script is the body of an asynchronous function: what it returns is its value, and a
// returned promise is awaited. Main thread only; `view` must outlive the call's start, not its
// end.
Task<WebKitScriptResult> evaluate(std::string script, WebKitView& view, std::string contentWorld);

}  // namespace BrowseJavaScriptEvaluator

}  // namespace kvn
