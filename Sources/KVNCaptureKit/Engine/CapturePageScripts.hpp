#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn::CapturePageScripts {

// The isolated script world that capture scripts run in: their globals never mix with the
// page's own scripts, while they share the page's document.
inline constexpr const char* contentWorld = "Kavenna.Capture";

// Byte limits (UTF-8) of the metadata script's fields; the same limits bound the strings that the
// value policy accepts under these keys.
// The body text limit is the library's body text budget.
inline constexpr std::int64_t bodyTextMaxUTF8Bytes = 1'000'000;
// A title longer than this is no title a person reads.
inline constexpr std::int64_t titleMaxUTF8Bytes = 4'096;
// Descriptions and card types; generous for any real description.
inline constexpr std::int64_t metadataMaxUTF8Bytes = 64'000;
// Image, page and icon addresses; longer addresses are data URLs or tracking junk.
inline constexpr std::int64_t resourceURLMaxUTF8Bytes = 16'384;

// The byte limit of a metadata key, or none for a key that is not one of the metadata fields.
std::optional<std::int64_t> maxUTF8Bytes(std::string_view metadataKey);

// Adds the style element "kvn-cap-style" unless it exists: automatic scroll behaviour and no
// scroll bars, so that scrolling jumps at once and the bars never show in a snapshot. Returns 1.
extern const std::string captureStyle;
// Removes the style element "kvn-cap-style" when it is in the document. Returns 1.
extern const std::string captureStyleRemoval;
// Holds the page still for its picture. Adds the style element "kvn-cap-anim" unless it exists:
// every animation and transition that starts from now on runs 0.001 s without delay. Then, of
// the animations and transitions running now, takes every finite one to its end and holds every
// endless one at its first frame, remembering it for animationRestore. May run again: a later
// run ends what started since. Returns 1.
extern const std::string animationOff;
// Undoes animationOff on a page that stays on screen: removes "kvn-cap-anim", takes to their end
// the animations that the style had cut short and that would now run on at their own length,
// and lets every held animation go on from where it was. Returns the number let go.
extern const std::string animationRestore;
// Turns lazy images into eager ones and copies "data-src" and "data-srcset" into a missing "src"
// and "srcset". Returns the number of images. Throws in the page on an exception.
extern const std::string lazyToEager;
// Gives every shown element whose computed opacity is below 0.99 an opacity of 1, no
// transition and, when it had one, no transform. Returns the number changed, -1 on an
// exception.
extern const std::string opacityFix;
// The page's metadata: one object of the string-or-null fields "bodyText", "title",
// "description", "ogTitle", "ogDescription", "ogImage", "ogType", "ogUrl", "twitterCard",
// "twitterTitle", "twitterDescription", "twitterImage" and "favicon", each cut to its byte limit.
// Throws in the page on an exception.
extern const std::string metadata;

// A title as a capture stores it: trimmed of white space and line breaks at both ends, none when
// nothing is left, and cut to `titleMaxUTF8Bytes` at a character boundary.
std::optional<std::string> boundedTitle(const std::optional<std::string>& title);

// The page's content height in points.
extern const std::string pageHeight;
// The page's vertical scroll position in whole points.
extern const std::string scrollPosition;
// Scrolls the page to the top edge at `y` points.
std::string scrollTo(std::int64_t y);
// Asks the page for word of its next two drawn frames, forgetting any earlier request: when the
// second one comes, the frame before it has run the page's animation frame callbacks and
// intersection observations for what a scroll just before this script showed, and the tasks
// they queued have had their turn. Returns true when asked, false for a hidden page (it draws no
// frames) or on an exception.
extern const std::string nextFramesRequest;
// True once the frames of the last nextFramesRequest have been drawn, or when none was asked for.
extern const std::string nextFramesDrawn;

// The scroll state {y, maxY}: the rounded scroll position and the largest scroll position, each
// at least 0; null on an exception.
extern const std::string scrollState;

// True when every image of the document either has no source or is complete.
extern const std::string allImagesComplete;
// True when every image with a source, a non-empty box and a box within 80 pixels of the
// viewport is complete.
extern const std::string visibleImagesComplete;

// The viewport probe: samples of small visible elements {id, x, y, width, height,
// viewportWidth, viewportHeight}, at most 2,048. The first run gives the walked elements probe
// ids "kvn-" + number and keeps the sampled ones in the content world; later runs (`first`
// false) measure the kept elements again. An exception gives an empty list.
std::string viewportProbe(bool first);

// Marks the kept probe elements whose ids are given as viewport followers, remembering their
// earlier attributes. Only ids of the form "kvn-" + digits are kept. Returns the number marked,
// -1 on an exception.
std::string markViewportFollowers(const std::vector<std::string>& ids);

// Hides every visible fixed element and every marked follower, except those lying wholly inside
// the top band of `overlapTopPt` or the bottom band of `overlapBottomPt` points (negative values
// count as 0, and a band of 0 keeps nothing). Returns the number newly hidden, -1 on an
// exception.
std::string hideSupplementalFixed(std::int64_t overlapTopPt, std::int64_t overlapBottomPt);

// Hides every visible fixed element that is not a marked follower and whose top lies in the
// lower half of the viewport. Returns the number newly hidden, -1 on an exception.
extern const std::string bottomHalfHider;

// Puts back the inline visibility of every element the hiders hid, last first, and forgets
// them. Returns how many there were, -1 on an exception.
extern const std::string hiddenRestore;

// The hidden restore, then removes the style element "kvn-fixed-sticky-hide-style" and puts back
// the attributes the follower marking changed; forgets the probe's elements. Returns the number
// of hidden elements, -1 on an exception.
extern const std::string fullRestore;

// The end of one tile and the start of the next in one call: the hidden restore, then the scroll
// to `y` (the two scripts' texts, run in that order). Returns nothing.
std::string hiddenRestoreThenScrollTo(std::int64_t y);

// The end of a stitch in one call: the full restore, then the scroll to `y`. Returns nothing.
std::string fullRestoreThenScrollTo(std::int64_t y);

// The lazy-to-eager script, its exception caught, then the page-height script, in one call.
// Returns the page's content height; throws in the page when the height cannot be read.
extern const std::string lazyToEagerThenPageHeight;

// Runs `check` and, when it gives true, `then`, in one call. Returns what `check` gave (an
// exception of `check` is thrown in the page); an exception of `then` is caught.
std::string whenTrue(const std::string& check, const std::string& then);

// What the tile loop reads of a tile in one call, running these scripts' texts in order: the
// scroll state; with `checkImages`, the visible-images check; then `hider` (a hider script, or
// empty for none) when the images are complete or were not checked. Returns {state: the scroll
// state, images: true or false (with `checkImages` only), hid: true (when the hider ran)}.
std::string tileState(bool checkImages, const std::string& hider);

}  // namespace kvn::CapturePageScripts
