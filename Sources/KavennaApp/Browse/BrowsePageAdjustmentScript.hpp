#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KavennaApp/Browse/BrowsePageAdjustmentReport.hpp"
#include "KVNCore/Records/CaptureAdjustmentRegion.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

// The page adjustment's side in every browse pane: the eraser script (kept in
// Resources/page-adjustment.js), the script world it and its commands run in, the message
// handler it posts to, the commands the model sends it and the readers of its answers. The
// panes register the handler from the start, so that the adjustment's messages never reach the
// page's own world.
namespace BrowsePageAdjustmentScript {

inline constexpr std::string_view contentWorld = "Kavenna.PageAdjustment";
inline constexpr std::string_view messageHandlerName = "kvnAdjustment";

// The commands, as bodies of asynchronous functions for BrowseJavaScriptEvaluator. Each does
// nothing in a page without the script; `prepareCommand` then returns no regions.
inline constexpr std::string_view enterCommand =
    "window.__kvnPageAdjustment && window.__kvnPageAdjustment.enter();";
inline constexpr std::string_view exitCommand =
    "window.__kvnPageAdjustment && window.__kvnPageAdjustment.exit();";
inline constexpr std::string_view undoCommand =
    "window.__kvnPageAdjustment && window.__kvnPageAdjustment.undo();";
inline constexpr std::string_view resetCommand =
    "window.__kvnPageAdjustment && window.__kvnPageAdjustment.reset();";
inline constexpr std::string_view prepareCommand =
    "return window.__kvnPageAdjustment ? window.__kvnPageAdjustment.prepareForCapture() : "
    "{count:0,regions:[]};";
// A plain script (not a function body), sent without waiting for an answer.
inline constexpr std::string_view discardCommand =
    "window.__kvnPageAdjustment && window.__kvnPageAdjustment.discardForNavigation();";

// The script file as stored, with its badge placeholder.
std::string_view storedSource();

// The script, made once: the stored script with every "__KVN_HIDE_CURSOR_IMAGE__" replaced by
// a CSS reference to the eraser badge (url("data:...")), or by "none" when no badge could be
// made. Injected at document end into the main frame of every pane.
const std::string& source();

// A message of the script: none unless it is an object whose "active" is a Boolean and whose
// "count" is a number (its integer value, within the 64-bit range, is taken).
std::optional<BrowsePageAdjustmentReport> report(const WebKitScriptResult& body);

// The regions of an answer to `prepareCommand`: every entry of its "regions" list that is an
// object with numeric "x", "y", "width" and "height", in list order; entries lacking one are
// skipped, and any other shape gives none. The answer's "count" is not read.
std::vector<CaptureAdjustmentRegion> regions(const WebKitScriptResult& answer);

}  // namespace BrowsePageAdjustmentScript

}  // namespace kvn
